// A shown image view of a given client size, and images whose every pixel names its position.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QTest>

#include "common/graphicstypes.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"

namespace orbipix::test {

// Pixel (x, y) holds red x mod 256, green y mod 256 and blue the high bits of both.
inline TRGB PositionColour(int32_t x, int32_t y) {
    return TRGB{uint8_t((x >> 8 & 15) | (y >> 8 & 15) << 4), uint8_t(y & 255), uint8_t(x & 255)};
}

inline void FillWithPositions(TIEBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y) {
        TRGB* row = b.Row<TRGB>(y);
        for (int32_t x = 0; x < b.Width(); ++x)
            row[x] = PositionColour(x, y);
    }
}

// A view without border and scroll bars unless asked, shown at its size.
inline std::unique_ptr<TImagoView> ShownView(int32_t width, int32_t height,
                                             TBorderStyle border = bsNone) {
    auto view = std::make_unique<TImagoView>();
    view->SetBorderStyle(border);
    view->resize(width, height);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
}

inline void SetImage(TImagoView& view, int32_t width, int32_t height) {
    view.GetIEBitmap()->Allocate(width, height, ie24RGB);
    FillWithPositions(*view.GetIEBitmap());
    view.Update();
}

// What the window shows, blue-green-red.
inline QImage Frame(TImagoView& view) {
    QImage frame;
    view.GrabViewImage(frame);
    return frame;
}

inline TRGB PixelOf(const QImage& image, int32_t x, int32_t y) {
    const uint8_t* p = image.constScanLine(y) + size_t(x) * 3;
    return TRGB{p[0], p[1], p[2]};
}

inline TRGB PixelOf(TIEBitmap& b, int32_t x, int32_t y) {
    return b.Row<TRGB>(y)[x];
}

} // namespace orbipix::test
