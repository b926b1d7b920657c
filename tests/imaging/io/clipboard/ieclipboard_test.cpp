// Copying images to the clipboard and pasting them back through QClipboard (offscreen), and
// pasting PNG data that another program put there.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include "../iotestsupport.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/ieclipboard.h"
#include "imaging/io/imagoio.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// A picture whose colours all differ by position. The largest products are 240, 228 and 240, so no
// channel wraps. Alpha runs from 0 at the top left corner up to 255 at most, wrapping beyond that.
std::unique_ptr<TIEBitmap> Picture(bool alpha) {
    auto b = std::make_unique<TIEBitmap>(21, 13, ie24RGB);
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 21; ++x)
            b->Row<TRGB>(y)[x] = TRGB{uint8_t(x * 12), uint8_t(y * 19), uint8_t(x * y)};
    if (alpha) {
        TIEBitmap* a = b->GetAlphaChannel();
        for (int32_t y = 0; y < 13; ++y)
            for (int32_t x = 0; x < 21; ++x)
                a->Scanline(y)[x] = uint8_t((x * 13 + y * 7) % 256);
        a->SetFull(false);
    }
    return b;
}

TEST(Clipboard, CopyAndPasteGiveTheSamePixelsAndAlpha) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "partly transparent" : "opaque");
        auto source = Picture(alpha);
        // The paste below reads what this call left on the clipboard, so the two must stay in this
        // order.
        ASSERT_TRUE(CopyToClipboard(*source, source.get()));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasFormat(kClipboardDibFormat));
        // The PNG copy only for an image with partial transparency.
        EXPECT_EQ(data->hasFormat(kClipboardPngFormat), alpha);
        EXPECT_EQ(data->hasFormat(kClipboardPngMimeFormat), alpha);
        EXPECT_TRUE(data->hasImage());
        TIEBitmap pasted;
        ASSERT_TRUE(PasteFromClipboard(pasted));
        EXPECT_TRUE(test::ToRGBA(pasted) == test::ToRGBA(*source));
    }
}

TEST(Clipboard, PastesPngDataOfAnotherProgram) {
    const QString path = test::CorpusDir() + QStringLiteral("/png/pngsuite/basn6a08.png");
    const std::vector<uint8_t> png = test::ReadWholeFile(path);
    ASSERT_FALSE(png.empty()) << "corpus missing";
    // The clipboard takes ownership in setMimeData, so the test must not delete the object. Only
    // the PNG type is set, which leaves the paste no bitmap format to use instead.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"),
                  QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
    QGuiApplication::clipboard()->setMimeData(data);
    TIEBitmap pasted;
    ASSERT_TRUE(PasteFromClipboard(pasted));
    // The expected pixels come from loading the same file directly, so the test compares two ways
    // into the library, not a stored result.
    TImagoIO io;
    io.LoadFromFile(path);
    ASSERT_TRUE(pasted.HasAlphaChannel());
    EXPECT_TRUE(test::ToRGBA(pasted) == test::ToRGBA(*io.TargetBitmap()));
}

TEST(Clipboard, NothingToPasteLeavesTheImage) {
    auto* data = new QMimeData;
    data->setText(QStringLiteral("not an image"));
    QGuiApplication::clipboard()->setMimeData(data);
    // A size and format of its own, so that a failed paste that cleared or replaced the image
    // would show.
    TIEBitmap image(3, 3, ie8g);
    EXPECT_FALSE(PasteFromClipboard(image));
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.PixelFormat(), ie8g);
}

TEST(Clipboard, ASelectionCopiesItsBoxWithTheFillColourOutside) {
    auto source = Picture(false);
    TIEMask mask;
    mask.AllocateBits(21, 13, 1);
    // Two single pixels span the box from (2, 3) to (4, 5), which is 3 x 3.
    mask.SetPixel(2, 3, 1);
    mask.SetPixel(4, 5, 1);
    // Comes after the last SetPixel and before the copy, which takes the box from the mask.
    mask.SyncRect();
    ASSERT_TRUE(SelCopyToClipboard(*source, mask, TRGB{7, 8, 9}));
    TIEBitmap pasted;
    ASSERT_TRUE(PasteFromClipboard(pasted));
    ASSERT_EQ(pasted.Width(), 3);
    ASSERT_EQ(pasted.Height(), 3);
    EXPECT_EQ(pasted.GetPixelRGB(0, 0), source->GetPixelRGB(2, 3));
    EXPECT_EQ(pasted.GetPixelRGB(2, 2), source->GetPixelRGB(4, 5));
    // This is source pixel (3, 4), inside the box but not selected. Its own colour is (36, 76,
    // 12), so the fill colour cannot appear here by chance.
    EXPECT_EQ(pasted.GetPixelRGB(1, 1), (TRGB{7, 8, 9}));
}

} // namespace
} // namespace orbipix
