// The annotation marks (lines, rectangles, texts, notes, embedded pictures) that document-imaging
// programs store in TIFF tag 32932, kept with an image's parameters so that a load and save keeps
// them. Plain values owned by their parameters; used by one thread at a time. The tag's sizes
// are checked against the bytes present: a damaged tag gives the marks read before the damage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>

namespace orbipix {

class TIEBitmap;

// One mark.
struct TIEImagingObject {
    // The 164-byte mark-attributes record, byte for byte; its first 32-bit field is the mark
    // type (1 embedded image, 3 straight line, 4 freehand line, 7 typed text, ...).
    std::array<uint8_t, 164> Attributes{};
    std::vector<std::array<int32_t, 2>> Points; // line marks
    QByteArray Text;                            // text marks, without the terminator
    // The picture of an embedded-image mark as the packed device-independent bitmap stored.
    QByteArray Dib;

    int32_t MarkType() const;
    int PointCount() const { return static_cast<int>(Points.size()); }
};

class TIEImagingAnnot {
public:
    bool Parsed = false;
    std::vector<TIEImagingObject> Marks;

    void Clear() { Marks.clear(); }
    void Assign(const TIEImagingAnnot& other) { *this = other; }
    // Parses tag data into marks (nothing for length 0); text heights are scaled from the
    // marks' creation scale to a screen of screenDpiY.
    void LoadFromTag(const uint8_t* data, int64_t length, int32_t screenDpiY = 96);
    // The tag data of the marks; empty when there are none. screenDpiX/Y: the screen's DPI, for
    // the records that hold it.
    QByteArray SaveToTag(int32_t screenDpiX = 96, int32_t screenDpiY = 96) const;
};

} // namespace orbipix
