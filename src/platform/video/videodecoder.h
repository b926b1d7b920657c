// The call table between the video front (TVideoFile) and the decoder module that holds FFmpeg.
// FFmpeg's libraries cost tens of milliseconds to load and relocate; kept in a module of their
// own, they are loaded on the first video opened instead of at every start of the program.
#pragma once

#include <cstdint>

#include <QString>

#include "platform/video/videofile.h"

namespace orbipix::video {

// Raised whenever a call's meaning or the structures passed change, so that a stale module
// left in the build folder is refused instead of called.
constexpr int32_t kVideoDecoderVersion = 4;

struct TVideoDecoderCalls {
    int32_t Version;
    // A decoder that owns the source once opened; Destroy frees it (null is allowed).
    void* (*Create)();
    void (*Destroy)(void* decoder);
    bool (*Open)(void* decoder, TVideoSource* source, const TVideoLimits* limits, QString* error);
    int32_t (*FrameCount)(const void* decoder);
    int32_t (*Width)(const void* decoder);
    int32_t (*Height)(const void* decoder);
    double (*FrameRate)(const void* decoder);
    bool (*ReadFrame)(void* decoder, int32_t index, TVideoFrame* frame, QString* error);
    int64_t (*DecodedFrames)(const void* decoder);
};

} // namespace orbipix::video

// The module's one export.
extern "C" const orbipix::video::TVideoDecoderCalls* OrbipixVideoDecoderCalls();
