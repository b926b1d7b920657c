// The in-place colour commands by their key and menu items on a picture whose colours differ
// everywhere: negative, gray scale and sepia (inside the selection's box only), each undone by
// Ctrl+Z, and nothing in locked mode.
#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagevaluehelpers.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class ColourCommands : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        ASSERT_TRUE(test::BlockPicture(60, 40)
                        .convertToFormat(QImage::Format_RGB888)
                        .save(Pic("blocks.bmp")));
        Start(Pic("blocks.bmp"));
        ASSERT_EQ(Shown().PixelFormat(), ie24RGB);
        original_.Assign(&Shown());
    }
    TIEBitmap& Shown() { return *viewer_->Imago()->IEBitmap(); }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(viewer_->Imago(), Qt::Key(key), mods);
    }
    void Menu(const char* name) {
        QAction* item = form_->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        item->trigger();
    }
    // The rows' bytes of both pictures, compared through `expect` (byte of the shown picture,
    // byte of the original, x, y); the first difference is reported.
    template <typename F>
    void ExpectBytes(TIEBitmap& expected, F expect) {
        ASSERT_EQ(Shown().Width(), expected.Width());
        ASSERT_EQ(Shown().Height(), expected.Height());
        for (int y = 0; y < expected.Height(); ++y) {
            const uint8_t* a = Shown().Scanline(y);
            const uint8_t* b = expected.Scanline(y);
            for (int i = 0; i < expected.Width() * 3; ++i)
                if (!expect(a[i], b[i], i / 3, y)) {
                    ADD_FAILURE() << "at " << i / 3 << "," << y << ": " << int(a[i]) << " vs "
                                  << int(b[i]);
                    return;
                }
        }
    }
    void ExpectOriginal() {
        ExpectBytes(original_, [](uint8_t a, uint8_t b, int, int) { return a == b; });
    }
    TIEBitmap original_;
};

TEST_F(ColourCommands, NegativeGrayAndSepiaChangeThePictureAndUndoBringsItBack) {
    Key(Qt::Key_N);
    ExpectBytes(original_, [](uint8_t a, uint8_t b, int, int) { return a == 255 - b; });
    Key(Qt::Key_Z, Qt::ControlModifier);
    ExpectOriginal();

    Menu("Menu_Gray");
    for (int y = 0; y < Shown().Height(); ++y)
        for (int x = 0; x < Shown().Width(); ++x) {
            const uint8_t* p = Shown().Scanline(y) + x * 3;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }
    Key(Qt::Key_Z, Qt::ControlModifier);
    ExpectOriginal();

    // Sepia on the selection's box, its right and bottom edges included; the rest untouched.
    TImagoView& view = *viewer_->Imago();
    view.SetSelectionBase(iesbBitmap);
    view.Select(10, 5, 29, 24);
    view.SetSelectionBase(iesbClientArea);
    ASSERT_TRUE(view.Selected());
    const int left = view.GetSelectionLeft(), top = view.GetSelectionTop();
    const int right = view.GetSelectionRight(), bottom = view.GetSelectionBottom();
    ASSERT_TRUE(left >= 10 && top >= 5 && right >= 27 && right <= 29 && bottom >= 22);
    Menu("Sepia1");
    TIEBitmap expected;
    expected.Assign(&original_);
    ColorizeRect(expected, left, top, right + 1, bottom + 1, 40, 40, 8, nullptr, {});
    ExpectBytes(expected, [](uint8_t a, uint8_t b, int, int) { return a == b; });
    int changed = 0;
    ExpectBytes(original_, [&](uint8_t a, uint8_t b, int x, int y) {
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        changed += inside && a != b;
        return inside || a == b;
    });
    EXPECT_GT(changed, 0);
    Key(Qt::Key_Z, Qt::ControlModifier);
    ExpectOriginal();
}

TEST_F(ColourCommands, LockedModeLeavesThePictureAlone) {
    form_->IsLockedMode = true;
    Key(Qt::Key_N);
    viewer_->Menu_SepiaClick();
    viewer_->Menu_GrayClick();
    ExpectOriginal();
}

} // namespace
} // namespace orbipix
