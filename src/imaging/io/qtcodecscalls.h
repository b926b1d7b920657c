// The call table between the second try through the system's codecs (imagoio_systemcodecs.cpp)
// and the module that holds Qt's image plug-ins (qtcodecs/): Qt GUI is loaded with the first
// file that needs the retry instead of at every start of a program that reads images.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace orbipix::imagoio {

// Raised whenever a call's meaning or the structures passed change, so that a stale module left
// in the build folder is refused instead of called.
constexpr int32_t kQtCodecCallsVersion = 1;

// The file's bytes: Read copies up to `count` bytes from `position` and returns how many (-1 on
// a read error).
struct TQtCodecSource {
    void* Context;
    int64_t Size;
    int64_t (*Read)(void* context, int64_t position, char* data, int64_t count);
};

// Asked with the container's name (lower case) and the size its header declares, before any
// pixel is decoded: false refuses the picture.
using TQtCodecVet = bool (*)(void* context, const QByteArray& format, int64_t width,
                             int64_t height);

struct TQtCodecPicture {
    bool Ok = false;
    QString Error;
    QByteArray Format;    // the container, lower case
    bool Refused = false; // the vet said no
    int32_t Width = 0, Height = 0;
    bool Alpha = false;
    QByteArray Rgba; // Width x Height pixels of red, green, blue, alpha (not premultiplied)
    int32_t DotsPerMeterX = 0, DotsPerMeterY = 0;
    int32_t ImageCount = 1;
};

struct TQtCodecCalls {
    int32_t Version;
    // Reads the first picture; allocationMB is Qt's own ceiling for the decode.
    void (*Read)(const TQtCodecSource& source, TQtCodecVet vet, void* vetContext,
                 int32_t allocationMB, TQtCodecPicture& picture);
};

} // namespace orbipix::imagoio

// The module's one export.
extern "C" const orbipix::imagoio::TQtCodecCalls* OrbipixQtCodecCalls();
