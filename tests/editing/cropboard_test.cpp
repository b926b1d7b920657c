/*
 * Drives the crop board with real mouse, key and touch events and checks the selection, the
 * viewer's picture and the files that come out. Board tests build a CropFixture, which fills a
 * viewer and an opener; Open() then shows a board on them, and the test selects an area and crops
 * it. The pictures' pixels encode their own places, so a crop that is shifted, turned or resized
 * differs from the rectangle cut from the source. Layout, offered names and rotation mapping are
 * tested as plain functions without a window. Screen DPI and the stream's retry sleep are
 * process-wide, so tests that change them put the old value back.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "common/tntfilestream.h"
#include "editing/cropboard/cropboard.h"
#include "editing/paperratio/paperlists.h"
#include "editingtest.h"
#include "imaging/io/core/imagoio_rowcolor.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/iotestsupport.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/viewmouse.h"
#include "support/filesizelimit.h"

namespace orbipix {
namespace {

// A JPEG of the picture whose pixels name their places.
bool WritePlacesJpeg(const QString& path, int width, int height) {
    // The picture is a local that the io object works on through a pointer, so it is declared
    // first and outlives `io`. Quality 100 keeps the coded colours as near to the place colours as
    // JPEG allows. A failed write shows only in AbortFlag, which becomes the false that callers
    // assert on.
    TIEBitmap picture;
    test::FillPlaces(picture, width, height);
    auto io = TImagoIO::CreateForBitmap(&picture);
    io->IOParams().JPEG_Quality = 100;
    io->SaveToFile(path);
    return !io->AbortFlag();
}

// Holds what a board needs and keeps it alive for the length of a test. Set the fields of `opener`
// before Open(), since the board is constructed from it. `chosen` may be set at any time before a
// save, because it is read only when the file is asked for.
struct CropFixture {
    // With a file name the width and height are ignored and the picture comes from the file, which
    // is why such tests pass 0, 0. Without one the viewer gets a generated picture and CurrentFile
    // stays empty until a test fills it in.
    CropFixture(int w, int h, const QString& file = {}) : settings(test::DefaultSettings()) {
        if (file.isEmpty()) {
            test::FillPlaces(*viewer.IEBitmap(), w, h);
        } else {
            viewer.GetIO()->LoadFromFile(file);
        }
        viewer.Update();
        // Undo is switched on so that a test can count the steps a crop adds and take the crop
        // back. It comes after the picture is filled or loaded, so the count of 1 expected after a
        // crop is the crop's own.
        viewer.GetProc()->AutoUndo = true;
        viewer.GetProc()->SetUndoLimit(10);
        opener.View = &viewer;
        opener.Settings = settings.get();
        opener.CurrentFile = file;
        // Extensions arrive in upper case with their dot. Only PNG and JPG count as supported
        // here.
        opener.IsSupportedExtension = [](const QString& upper) {
            return upper == QLatin1String(".PNG") || upper == QLatin1String(".JPG");
        };
        // Stands in for the file dialog: it records the name the board offers and returns `chosen`
        // without any window. Capturing `this` instead of the strings lets a test change the
        // answer between two saves of the same board.
        opener.ChooseFile = [this](QWidget*, const QString& offered) {
            this->offered = offered;
            return chosen;
        };
    }
    TCropBoard& Open() {
        // The board must be exposed before tests turn picture places into screen places or ask
        // whether a control is visible. EXPECT is used because the ASSERT macros return without a
        // value, which a function returning a reference cannot do.
        board = std::make_unique<TCropBoard>(opener, nullptr);
        board->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(board.get()));
        return *board;
    }
    // Needs Open() first. The flip box is set before the row, so the row is applied with its final
    // orientation. The text must match the list entry exactly, trailing blanks included, as in
    // "4:3      "; findText returns -1 for a text it does not find, and that would clear the
    // choice instead of making one.
    void Choose(const QString& row, bool flip) {
        board->ChkFlipRatio()->setChecked(flip);
        board->PaperSizeList()->setCurrentIndex(board->PaperSizeList()->findText(row));
    }
    // The pixels of a rectangle of a picture.
    static void Cut(TIEBitmap& from, const QRect& r, TIEBitmap& to) {
        // Builds the expected result of a crop without using the board's own code. The rectangle
        // must lie inside `from`, as nothing here checks its bounds, and both pictures are read as
        // 24-bit rows. For QRect(30, 10, 70, 50) the target's (0, 0) is the source's (30, 10) and
        // its last pixel is the source's (99, 59).
        to.Allocate(r.width(), r.height(), ie24RGB);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                to.Row<TRGB>(y)[x] = from.Row<TRGB>(r.top() + y)[r.left() + x];
    }
    // Saves the selection over the file `chosen` on a disk that fills up after 64 bytes: the
    // save reports failure with its message, and the old file stays as it was.
    void ExpectFailedSaveKeepsTheOldFile() {
        // The caller must have opened the board, selected an area and left a file at `chosen`. An
        // ASSERT here leaves only this helper, not the test that called it.
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        const QByteArray before = old.readAll();
        old.close();
        // The old file has to be longer than the limit; otherwise a rewrite of the same bytes
        // could fit within 64 and the comparison at the end would prove nothing.
        ASSERT_GT(before.size(), 64);
        QString message;
        // Set up before the save, because the box appears while SaveCropToFile is still running
        // and has to be answered for that call to return.
        test::AnswerNextBox(QStringLiteral("OK"), &message);
        bool written = true;
        {
            // The limit lives in a block of its own, so it ends before the checks read the file
            // and report.
            test::TFileSizeLimit limit(64);
            written = board->SaveCropToFile();
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(message.contains(QStringLiteral("Failed to save the file")))
            << message.toStdString();
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), before);
    }
    // Members are destroyed from the last to the first, so the board goes before the opener,
    // viewer and settings it was opened with. Keep `board` below those three.
    std::unique_ptr<TProgramSettings> settings;
    TImagoView viewer;
    TCropOpener opener;
    std::unique_ptr<TCropBoard> board;
    QString offered, chosen;
};

// The board's size on monitors of several sizes and at 96 and 144 DPI: narrow and low screens
// get the compact, maximized board; taller screens a longer paper list.
TEST(CropBoard, LayoutFollowsTheMonitorAndTheScreensDpi) {
    // Sizes are given in real pixels and scale with the DPI, cut to whole pixels: the 976 x 595
    // client at 96 DPI is 1464 x 892 at 144 (595 * 1.5 = 892.5). The rows 1280 and 1272 wide at
    // 144 DPI sit on either side of the narrow limit: they equal about 853 and 848 pixels at 96
    // DPI, and only the second is narrow. Asking for the maximum changes Maximized but not the
    // client size.
    struct TCase {
        int Dpi;
        QSize Monitor;
        bool Maximum;
        QSize Client;
        bool Narrow, Maximized;
        int Rows;
    } cases[] = {
        {96, {1920, 1080}, false, {976, 595}, false, false, 32},
        {96, {1920, 1080}, true, {976, 595}, false, true, 32},
        {96, {1366, 768}, false, {976, 595}, false, false, 28},
        {96, {1024, 600}, false, {974, 510}, false, true, 20},
        {96, {850, 700}, false, {755, 595}, true, true, 20},
        {96, {800, 600}, false, {755, 510}, true, true, 20},
        {96, {1600, 1200}, false, {976, 595}, false, false, 35},
        {144, {2560, 1600}, false, {1464, 892}, false, false, 32},
        {144, {1920, 1080}, false, {1464, 892}, false, false, 20},
        {144, {1280, 800}, false, {1230, 665}, false, true, 20},
        {144, {1272, 800}, false, {1132, 665}, true, true, 20},
    };
    // The DPI is shared by the whole process. Only EXPECT checks stand between here and the
    // restore, so a wrong row cannot skip it and disturb the tests that follow.
    const int32_t saved = ScreenDPI();
    for (const TCase& c : cases) {
        SetScreenDPI(c.Dpi);
        const TCropBoardLayout l = CropBoardLayoutFor(c.Monitor, c.Maximum);
        SCOPED_TRACE(QStringLiteral("%1 dpi %2x%3")
                         .arg(c.Dpi)
                         .arg(c.Monitor.width())
                         .arg(c.Monitor.height())
                         .toStdString());
        EXPECT_EQ(l.Client, c.Client);
        EXPECT_EQ(l.Narrow, c.Narrow);
        EXPECT_EQ(l.Maximized, c.Maximized);
        EXPECT_EQ(l.PaperRows, c.Rows);
    }
    SetScreenDPI(saved);
}

TEST(CropBoard, RatiosAndPaperSizesSelectTheLargestCentredArea) {
    struct Case {
        const char* row;
        bool flip;
        int width, height; // picture
        QRect selection;
        const char* dpi;
    };
    // On 400 x 200 a 4:3 area is limited by the height: 200 * 4 / 3 rounds to 267 wide, and (400 -
    // 267) / 2 puts its left edge at 66. Flipped it is 3:4, so 150 wide from 125. Six inches
    // across 600 pixels give the 100 DPI shown. Pixel sizes are fixed and not scaled: 640 x 480 is
    // cut down to a 500 x 400 picture, and 800 x 600 flipped is 600 x 800, centred at (200, 50).
    const Case cases[] = {
        {"4:3      ", false, 400, 200, QRect(66, 0, 267, 200), ""},
        {"4:3      ", true, 400, 200, QRect(125, 0, 150, 200), ""},
        {"Original ratio", true, 400, 200, QRect(150, 0, 100, 200), ""},
        {"6x4 inch", false, 600, 400, QRect(0, 0, 600, 400), "100 (Low Print Quality)"},
        {"640x480 pixel", false, 500, 400, QRect(0, 0, 500, 400), ""},
        {"800x600 pixel", true, 1000, 900, QRect(200, 50, 600, 800), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.flip ? " flipped" : ""));
        CropFixture f(c.width, c.height);
        TCropBoard& b = f.Open();
        f.Choose(QString::fromLatin1(c.row), c.flip);
        EXPECT_EQ(b.Selection(), c.selection);
        EXPECT_EQ(b.SWidth()->value(), c.selection.width());
        EXPECT_EQ(b.SHeight()->value(), c.selection.height());
        EXPECT_EQ(b.DPIValue()->text(), QString::fromLatin1(c.dpi));
        EXPECT_EQ(b.SelLabel()->text(),
                  QStringLiteral("(%1,%2)").arg(c.selection.left()).arg(c.selection.top()));
    }
    // Every entry of the default list, landscape and portrait, keeps its ratio or fixed size.
    CropFixture f(900, 700);
    TCropBoard& b = f.Open();
    for (const QString& line : DefaultPaperLines()) {
        TPaperEntry e;
        ASSERT_TRUE(ParsePaperEntry(line, e));
        for (bool flip : {false, true}) {
            SCOPED_TRACE(line.toStdString() + (flip ? " flipped" : ""));
            // On the second pass the row is already the current one, so the new selection has to
            // come from the change of the flip box.
            f.Choose(DisplayPaperEntry(line), flip);
            const QRect s = b.Selection();
            ASSERT_FALSE(s.isNull());
            // Flipping swaps the entry's sides, so `w` and `h` are those of the area as it should
            // appear on the board.
            const double w = flip ? e.Height : e.Width, h = flip ? e.Width : e.Height;
            if (e.Unit == TPaperUnit::Pixel) {
                // Clamped to the picture.
                EXPECT_EQ(s.size(), QSize(std::min(int(w), 900), std::min(int(h), 700)));
            } else {
                // The height is a whole number of pixels, so it may be off by up to one; divided
                // by the width that is the 1 / width allowed here, with 0.01 added for entries
                // whose ratio is not exact.
                EXPECT_NEAR(double(s.height()) / s.width(), h / w, 1.0 / s.width() + 0.01);
                // The view keeps the ratio to the pixel on the other side.
                EXPECT_TRUE(s.width() >= 899 || s.height() >= 699)
                    << s.width() << "x" << s.height();
            }
            EXPECT_EQ(b.ChkFlipRatio()->isVisible(), true);
        }
    }
    // Typing a width with a ratio: the height follows and the centre stays.
    f.Choose(QStringLiteral("3:2      "), false);
    // The 3:2 area on 900 x 700 starts as 900 x 600 from (0, 50), whose QRect centre is (449,
    // 349). Selecting the old text first makes the digits replace it. They arrive one by one, so
    // the board may pass through smaller widths on the way to 300; the 3 pixels of tolerance leave
    // room for the rounding of the centre at each step.
    b.SWidth()->setFocus();
    b.SWidth()->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(b.SWidth()->findChild<QLineEdit*>(), QStringLiteral("300"));
    EXPECT_EQ(b.Selection().size(), QSize(300, 200));
    EXPECT_NEAR(b.Selection().center().x(), 449, 3);
    EXPECT_NEAR(b.Selection().center().y(), 349, 3);
}

TEST(CropBoard, StandardSizesMenuAndZoomKeys) {
    CropFixture f(400, 300);
    TCropBoard& b = f.Open();
    ASSERT_TRUE(b.StandardSize()->isVisible());
    struct Case {
        const char* row;
        QRect selection;
    };
    // Half of 400 x 300 is 200 x 150, centred from (100, 75). The pixel entry 320 x 240 leaves 80
    // and 60 pixels over, so it starts at (40, 30).
    const Case cases[] = {{"50%", QRect(100, 75, 200, 150)},
                          {"320 x 240", QRect(40, 30, 320, 240)},
                          {"100%", QRect(0, 0, 400, 300)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        b.StandardSize()->setCurrentIndex(b.StandardSize()->findText(QString::fromLatin1(c.row)));
        EXPECT_EQ(b.Selection(), c.selection);
        // The list works like a menu: after each pick it goes back to its first row, so picking
        // the same size again is once more a change of index.
        EXPECT_EQ(b.StandardSize()->currentIndex(), 0);
    }
    b.PaperSizeList()->setCurrentIndex(2);
    EXPECT_FALSE(b.StandardSize()->isVisible());
    // A right click that does not move opens the menu; its crop items need a selection.
    TImagoView& v = *b.ImagoView1();
    // The first pass uses the selection left by the paper size chosen above. The second pass drops
    // it with Ctrl+D, and the menu's first action must then be hidden. The menu is hidden after
    // each pass so that the next wait sees a fresh opening and not the old one.
    for (bool selected : {true, false}) {
        if (!selected)
            QTest::keyClick(&v, Qt::Key_D, Qt::ControlModifier);
        test::Click(v, QPoint(50, 50), Qt::RightButton);
        ASSERT_TRUE(QTest::qWaitFor([&b] { return b.PopupMenu1()->isVisible(); }, 2000));
        EXPECT_EQ(b.PopupMenu1()->actions().first()->isVisible(), selected);
        b.PopupMenu1()->hide();
    }
    // The same key goes to 300 % and back again, so the fitted zoom is noted before the first
    // press.
    const double fit = v.Zoom();
    QTest::keyClick(&v, Qt::Key_3);
    EXPECT_DOUBLE_EQ(v.Zoom(), 300);
    QTest::keyClick(&v, Qt::Key_3);
    EXPECT_DOUBLE_EQ(v.Zoom(), fit);
}

TEST(CropBoard, DraggedSelectionCropsIntoTheViewerWithOneUndo) {
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned right" : "as shown");
        CropFixture f(120, 90);
        TCropBoard& b = f.Open();
        TIEBitmap original;
        // A copy taken before the crop, because OK replaces the pixels of the viewer's own bitmap.
        // It is what the undo is compared with.
        original.Assign(f.viewer.IEBitmap());
        if (turned)
            QTest::mouseClick(b.BntRight(), Qt::LeftButton);
        TImagoView& v = *b.ImagoView1();
        // The drag runs from pixel (10, 20) to pixel (49, 59) with both ends included, so the
        // selection is 40 x 40 and not 39 x 39. The stop on the way makes it a movement in steps,
        // as from a real mouse.
        test::Drag(v, {QPoint(v.BitmapToScreenX(10), v.BitmapToScreenY(20)),
                       QPoint(v.BitmapToScreenX(40), v.BitmapToScreenY(50)),
                       QPoint(v.BitmapToScreenX(49), v.BitmapToScreenY(59))});
        ASSERT_EQ(b.Selection(), QRect(QPoint(10, 20), QPoint(49, 59)));
        EXPECT_TRUE(b.BntOK()->isEnabled());
        QTest::mouseClick(b.BntOK(), Qt::LeftButton);
        EXPECT_FALSE(b.isVisible());
        TIEBitmap& result = *f.viewer.IEBitmap();
        ASSERT_EQ(result.Width(), 40);
        ASSERT_EQ(result.Height(), 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // Turned right, the board's (x, y) shows the picture's (y, H - 1 - x).
                const int sx = turned ? 20 + y : 10 + x;
                // For the turned board the result's (0, 0) is the board's (10, 20), which is the
                // picture's (20, 79). One step right in the result goes one row up in the picture,
                // and one step down goes one column right.
                const int sy = turned ? 90 - 1 - (10 + x) : 20 + y;
                const TRGB want = test::PlaceColour(sx, sy), got = result.Row<TRGB>(y)[x];
                ASSERT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b) << x << "," << y;
            }
        EXPECT_EQ(f.viewer.GetProc()->UndoCount(), 1);
        f.viewer.GetProc()->Undo();
        EXPECT_TRUE(test::SamePixels(*f.viewer.IEBitmap(), original));
    }
}

// With a paper ratio, landscape or turned to portrait, the corner grip dragged by the mouse
// keeps the ratio, and the crop into the viewer is exactly the selection.
TEST(CropBoard, CornerGripKeepsThePaperRatioAndTheCropIsTheSelection) {
    for (const char* line : {"16:9 ratio", "6x4 inch", "15x10 cm", "4:3 ratio"})
        for (bool flip : {false, true}) {
            SCOPED_TRACE(std::string(line) + (flip ? " portrait" : " landscape"));
            TPaperEntry e;
            ASSERT_TRUE(ParsePaperEntry(QString::fromLatin1(line), e));
            const double ratio = flip ? e.Width / e.Height : e.Height / e.Width; // h / w
            CropFixture f(300, 200);
            TCropBoard& b = f.Open();
            TIEBitmap original;
            original.Assign(f.viewer.IEBitmap());
            f.Choose(DisplayPaperEntry(QString::fromLatin1(line)), flip);
            const QRect chosen = b.Selection();
            ASSERT_FALSE(chosen.isNull());
            TImagoView& v = *b.ImagoView1();
            // Left plus width is one past the last selected pixel, which is the outer edge where
            // the corner grip sits; QRect::right() would be one pixel short of it.
            const QPoint corner(v.BitmapToScreenX(chosen.left() + chosen.width()),
                                v.BitmapToScreenY(chosen.top() + chosen.height()));
            test::Drag(v, {corner, corner - QPoint(20, 10), corner - QPoint(40, 20)});
            const QRect s = b.Selection();
            EXPECT_EQ(s.topLeft(), chosen.topLeft()) << "the opposite corner stays";
            EXPECT_LT(s.width(), chosen.width());
            // The height follows from the width in whole pixels, so it may differ from the exact
            // ratio by at most one pixel.
            EXPECT_NEAR(double(s.height()), s.width() * ratio, 1.0);
            QTest::mouseClick(b.BntOK(), Qt::LeftButton);
            ASSERT_FALSE(b.isVisible());
            TIEBitmap expected;
            CropFixture::Cut(original, s, expected);
            EXPECT_TRUE(test::SamePixels(*f.viewer.IEBitmap(), expected));
            f.viewer.GetProc()->Undo();
            EXPECT_TRUE(test::SamePixels(*f.viewer.IEBitmap(), original));
        }
}

TEST(CropBoard, CropToFileWritesTheSelectionAndKeepsTheOldFileOnFailure) {
    QTemporaryDir dir;
    CropFixture f(120, 90);
    f.opener.CurrentFile = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    f.opener.CurrentFolder = dir.path();
    TCropBoard& b = f.Open();
    TImagoView& v = *b.ImagoView1();
    test::Drag(v, {QPoint(v.BitmapToScreenX(30), v.BitmapToScreenY(10)),
                   QPoint(v.BitmapToScreenX(99), v.BitmapToScreenY(59))});
    // The save button is enabled some time after the selection is made, so the test waits for it
    // before pressing the key.
    ASSERT_TRUE(QTest::qWaitFor([&b] { return b.BntSaveAs()->isEnabled(); }, 5000));
    f.chosen = dir.filePath(QStringLiteral("crop.png"));
    QTest::keyClick(&b, Qt::Key_S);
    // The offered name is the current file's base name with "_cr" and the format's extension. The
    // answer is a different name, `chosen`, and the picture must be found there.
    EXPECT_EQ(f.offered, dir.path() + QStringLiteral("/IMG_0001_cr.png"));
    TImagoIO io;
    io.LoadFromFile(f.chosen);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    TIEBitmap expected;
    CropFixture::Cut(*f.viewer.IEBitmap(), QRect(30, 10, 70, 50), expected);
    EXPECT_TRUE(test::SamePixels(*io.TargetBitmap(), expected));
    EXPECT_EQ(f.settings->NewImageSaveFormat(), QByteArray(".png"));
    EXPECT_TRUE(b.isVisible());

    // A disk that fills up: the message, and the old file as it was.
    b.ImagoView1()->Select(0, 0, 120, 90);
    f.ExpectFailedSaveKeepsTheOldFile();
    // IMG_0001.JPG is only a name here and was never written, so crop.png is the one file
    // expected. A second one would be left over from the failed save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(CropBoard, ShiftArrowsResizeAFreeSelectionAtItsRightAndBottomEdges) {
    CropFixture f(400, 300);
    TCropBoard& b = f.Open();
    TImagoView& v = *b.ImagoView1();
    ASSERT_EQ(b.PaperSizeList()->currentIndex(), 0); // free hand
    // QRect::right() and bottom() name the last pixel inside, while Select takes the end one past
    // it, hence the + 1. The ASSERT leaves only the lambda, so the loop wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto start = [&](QRect r) {
        v.Select(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        ASSERT_EQ(b.Selection(), r);
    };
    // Each key moves the right or bottom edge by one pixel, and the top left corner stays. At the
    // picture's edge, growing does nothing. Shrinking stops at 2 pixels: two presses of Left take
    // a width of 3 to 2 and leave it there.
    const struct {
        QRect from;
        std::vector<int> keys;
        QRect to;
    } cases[] = {
        {{100, 75, 200, 150}, {Qt::Key_Right, Qt::Key_Down}, {100, 75, 201, 151}},
        {{100, 75, 200, 150}, {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up}, {100, 75, 198, 149}},
        {{0, 0, 400, 300}, {Qt::Key_Right, Qt::Key_Down}, {0, 0, 400, 300}}, // at the edges
        {{10, 10, 3, 3}, {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up, Qt::Key_Up}, {10, 10, 2, 2}},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(start(c.from));
        for (int key : c.keys)
            QTest::keyClick(&v, Qt::Key(key), Qt::ShiftModifier);
        EXPECT_EQ(b.Selection(), c.to) << c.from.x() << "," << c.from.width();
    }
    // Tied to a ratio, the keys leave the selection alone.
    f.Choose(QStringLiteral("4:3      "), false);
    const QRect tied = b.Selection();
    QTest::keyClick(&v, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(b.Selection(), tied);
    // Ctrl+Insert crops to the clipboard like Ctrl+C.
    QApplication::clipboard()->clear();
    QTest::keyClick(&v, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->image().size(), tied.size());
}

// A finger pressed beside a grip still takes it: the grips reach further while the view is
// touched, and back to their size after the release.
TEST(CropBoard, TouchTakesAGripFromFurtherAway) {
    CropFixture f(400, 300);
    TCropBoard& b = f.Open();
    TImagoView& v = *b.ImagoView1();
    v.Select(100, 75, 300, 225);
    ASSERT_EQ(b.Selection(), QRect(100, 75, 200, 150));
    static QPointingDevice* finger = QTest::createTouchDevice(); // the test run keeps it
    QWidget* port = v.viewport();
    // 12 pixels right of the right edge's middle grip, out of the pointer's reach.
    const QPoint grip(v.BitmapToScreenX(300) + v.GripHalfSize() + 12, v.BitmapToScreenY(150));
    QTest::touchEvent(port, finger).press(0, grip, port);
    // The press itself widens the reach to 20 pixels, enough for the 12 between the finger and the
    // grip. The return to 0 comes some time after the release, so it is waited for below.
    EXPECT_EQ(v.GripTolerance, 20);
    QTest::touchEvent(port, finger).move(0, grip + QPoint(30, 0), port);
    QTest::touchEvent(port, finger).release(0, grip + QPoint(30, 0), port);
    EXPECT_TRUE(QTest::qWaitFor([&v] { return v.GripTolerance == 0; }, 2000));
    const QRect after = b.Selection();
    EXPECT_EQ(after.left(), 100);
    EXPECT_EQ(after.top(), 75);
    EXPECT_GT(after.right(), 299 + 20) << "the right edge followed the finger";
}

TEST(CropBoard, RightDragScrollsWithoutTheMenuAndDoubleClickInsideCropsToFile) {
    QTemporaryDir dir;
    CropFixture f(400, 300);
    f.opener.CurrentFile = dir.filePath(QStringLiteral("pic.png"));
    f.opener.CurrentFolder = dir.path();
    TCropBoard& b = f.Open();
    TImagoView& v = *b.ImagoView1();
    QTest::keyClick(&v, Qt::Key_3); // 300 %: room to scroll
    v.SetViewXY(100, 100);
    // The position is read back after the scroll instead of being taken as (100, 100), so the
    // check holds even if the view settles elsewhere. Pulling the mouse from (200, 150) to (150,
    // 120) moves the picture left and up, so the view's position grows by (50, 30).
    const QPoint scroll(v.ViewX(), v.ViewY());
    test::Press(v, QPoint(200, 150), Qt::RightButton);
    test::MoveHeld(v, QPoint(180, 140), Qt::RightButton);
    test::MoveHeld(v, QPoint(150, 120), Qt::RightButton);
    test::Release(v, QPoint(150, 120), Qt::RightButton);
    EXPECT_EQ(QPoint(v.ViewX(), v.ViewY()), scroll + QPoint(50, 30));
    // Lets events already queued run first, so a menu that opens late would be seen by the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.PopupMenu1()->isVisible());
    // Back from where it was, the press and release at one place open the menu again.
    test::Click(v, QPoint(150, 120), Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&b] { return b.PopupMenu1()->isVisible(); }, 2000));
    b.PopupMenu1()->hide();

    QTest::keyClick(&v, Qt::Key_0); // fitted again
    test::Drag(v, {QPoint(v.BitmapToScreenX(50), v.BitmapToScreenY(40)),
                   QPoint(v.BitmapToScreenX(249), v.BitmapToScreenY(189))});
    ASSERT_EQ(b.Selection(), QRect(50, 40, 200, 150));
    ASSERT_TRUE(QTest::qWaitFor([&b] { return b.BntSaveAs()->isEnabled(); }, 5000));
    f.chosen = dir.filePath(QStringLiteral("double.png"));
    test::DoubleClick(v, QPoint(v.BitmapToScreenX(100), v.BitmapToScreenY(100)));
    // The double click does not save at once; the board keeps it pending for a while. The file's
    // appearance is therefore waited for.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return QFile::exists(f.chosen); }, 3000));
    TImagoIO io;
    io.LoadFromFile(f.chosen);
    ASSERT_FALSE(io.AbortFlag());
    TIEBitmap expected;
    CropFixture::Cut(*f.viewer.IEBitmap(), QRect(50, 40, 200, 150), expected);
    EXPECT_TRUE(test::SamePixels(*io.TargetBitmap(), expected));
    // Outside the selection: no file is asked for.
    f.offered.clear();
    test::DoubleClick(v, QPoint(v.BitmapToScreenX(10), v.BitmapToScreenY(10)));
    ASSERT_TRUE(b.DoubleClickPending());
    ASSERT_TRUE(QTest::qWaitFor([&b] { return !b.DoubleClickPending(); }, 3000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.offered.isEmpty());
}

TEST(CropBoard, PreviewDrawsTheThirdsLinesWhileTheButtonIsDown) {
    CropFixture f(300, 210);
    TCropBoard& b = f.Open();
    TImagoView& v = *b.ImagoView1();
    QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier);
    ASSERT_FALSE(b.Selection().isNull());
    QPushButton* thirds = nullptr;
    for (QPushButton* button : b.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Display Rule of Thirds"))
            thirds = button;
    ASSERT_NE(thirds, nullptr);
    // The preview as shown, and the screen places of the picture's thirds.
    struct Shot {
        QImage image;
        QPoint third, twoThirds;
    };
    // Opens the preview with the lines on or off, grabs it and closes it again. It returns a
    // value, so it uses EXPECT and hands back an empty Shot on failure; the isNull checks on the
    // images then stop the test.
    auto preview = [&](bool on) {
        thirds->setChecked(on);
        Shot shot;
        // The preview opens without a loop of its own: the key returns with it shown.
        QTest::keyClick(&v, Qt::Key_F);
        auto* dialog = b.findChild<QDialog*>(QStringLiteral("CropPreview"));
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return shot;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isModal());
        auto* view = dialog->findChild<TImagoView*>();
        shot.image = view->viewport()->grab().toImage();
        // The picture is 300 x 210, so its thirds fall on whole pixels: 100 and 200 across, 70 and
        // 140 down.
        shot.third = QPoint(view->BitmapToScreenX(100), view->BitmapToScreenY(70));
        shot.twoThirds = QPoint(view->BitmapToScreenX(200), view->BitmapToScreenY(140));
        // A key closes it, and it goes.
        QPointer<QDialog> gone(dialog);
        QTest::keyClick(view, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        // The dialog is deleted some time after it closes. Waiting for that keeps the next call's
        // findChild from returning the old preview under the same name.
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
        return shot;
    };
    const Shot off = preview(false), on = preview(true);
    ASSERT_FALSE(off.image.isNull());
    ASSERT_FALSE(on.image.isNull());
    ASSERT_EQ(on.third, off.third);
    // Each line is sampled halfway between the two lines that cross it, so a missing line is not
    // hidden by a crossing one. Both shots must place the thirds at the same points, or their
    // pixels could not be compared.
    const int midY = (on.third.y() + on.twoThirds.y()) / 2;
    const int midX = (on.third.x() + on.twoThirds.x()) / 2;
    for (const QPoint& line : {QPoint(on.third.x(), midY), QPoint(on.twoThirds.x(), midY),
                               QPoint(midX, on.third.y()), QPoint(midX, on.twoThirds.y())})
        EXPECT_NE(on.image.pixel(line), off.image.pixel(line)) << line.x() << "," << line.y();
    // Between the lines the picture is untouched.
    const QPoint between(on.third.x() + 7, on.third.y() + 5);
    EXPECT_EQ(on.image.pixel(between), off.image.pixel(between));
    EXPECT_TRUE(f.settings->CropBoardThumbOfThird());
}

TEST(CropBoard, NormalJpegCropKeepsTheSourcesQualityAndSampling) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.jpg"));
    {
        TIEBitmap picture;
        test::FillPlaces(picture, 160, 120);
        auto io = TImagoIO::CreateForBitmap(&picture);
        io->IOParams().JPEG_Quality = 63;
        io->IOParams().JPEG_CromaSubsampling = 0; // 1x1
        io->SaveToFile(source);
        ASSERT_FALSE(io->AbortFlag());
    }
    // Checks the estimate on a file of known quality first, since the results below rely on it
    // being right to within 1.
    ASSERT_NEAR(EstimateJpegFileQuality(source), 63, 1);
    for (bool original : {true, false}) {
        SCOPED_TRACE(original);
        CropFixture f(0, 0, source);
        f.opener.HasUnsavedChanges = true; // no lossless crop
        // With the source's quality in use, the saved 88 and the 2 x 2 sampling must be ignored
        // and the file gets 63 and 1 x 1. With it off, the settings win.
        f.settings->SetUseOriginalJPEGQuality(original);
        f.settings->SetJPEGQuality(88);
        f.settings->SetJPEGSubsampling(2);
        TCropBoard& b = f.Open();
        ASSERT_FALSE(b.LosslessOffered());
        b.ImagoView1()->Select(8, 8, 120, 100);
        f.chosen = dir.filePath(original ? QStringLiteral("a.jpg") : QStringLiteral("b.jpg"));
        ASSERT_TRUE(b.SaveCropToFile());
        EXPECT_NEAR(EstimateJpegFileQuality(f.chosen), original ? 63 : 88, 1);
        TImagoIO io;
        io.LoadFromFile(f.chosen);
        ASSERT_FALSE(io.AbortFlag());
        EXPECT_EQ(io.IOParams().JPEG_SamplingH, original ? 1 : 2);
        EXPECT_EQ(io.IOParams().JPEG_SamplingV, original ? 1 : 2);
        EXPECT_EQ(io.TargetBitmap()->Width(), 112);
    }
}

TEST(CropBoard, JpegCropIsLosslessOnTheBlockGridLikeJpegtran) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(WritePlacesJpeg(source, 100, 80));
    CropFixture f(0, 0, source);
    TCropBoard& b = f.Open();
    EXPECT_TRUE(b.LosslessOffered());
    EXPECT_EQ(b.BntSaveAs()->text(), QStringLiteral("Lossless Crop to File"));
    struct Case {
        QRect selection; // inclusive
        QRect grid;      // what is cut: moved onto the 16-pixel grid, same size
    };
    // The second start, (21, 18), moves down to the nearest multiples of 16, which gives (16, 16),
    // while the size stays 50 x 40. jpegtran is therefore given 50x40+16+16.
    const Case cases[] = {{QRect(16, 32, 48, 32), QRect(16, 32, 48, 32)},
                          {QRect(21, 18, 50, 40), QRect(16, 16, 50, 40)}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        b.ImagoView1()->Select(c.selection.left(), c.selection.top(), c.selection.right() + 1,
                               c.selection.bottom() + 1);
        f.chosen = dir.filePath(QStringLiteral("crop%1.jpg").arg(n));
        // The number is raised only here, after the crop's own name has been built, so crop1.jpg
        // and ref1.jpg belong to the same case.
        const QString reference = dir.filePath(QStringLiteral("ref%1.jpg").arg(n++));
        ASSERT_TRUE(b.SaveCropToFile());
        ASSERT_TRUE(test::RunTool(QStringLiteral("jpegtran"),
                                  {QStringLiteral("-crop"),
                                   QStringLiteral("%1x%2+%3+%4")
                                       .arg(c.grid.width())
                                       .arg(c.grid.height())
                                       .arg(c.grid.left())
                                       .arg(c.grid.top()),
                                   QStringLiteral("-outfile"), reference, source},
                                  nullptr));
        TImagoIO ours, theirs;
        ours.LoadFromFile(f.chosen);
        theirs.LoadFromFile(reference);
        ASSERT_FALSE(ours.AbortFlag() || theirs.AbortFlag());
        EXPECT_EQ(ours.TargetBitmap()->Width(), c.selection.width());
        EXPECT_EQ(ours.TargetBitmap()->Height(), c.selection.height());
        EXPECT_TRUE(test::SamePixels(*ours.TargetBitmap(), *theirs.TargetBitmap()));
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(CropSaving, OfferedNameAndFormat) {
    const auto supported = [](const QString& upper) {
        return upper == QLatin1String(".PNG") || upper == QLatin1String(".JPG") ||
               upper == QLatin1String(".WEBP");
    };
    struct Case {
        const char* current;
        bool addCr;
        const char* remembered;
        bool lossless, tooLargeForWebP;
        const char* offered;
    };
    // With no current file the name is CropImage, without "_cr" even when that is asked for. Only
    // the last extension is dropped, so a.b.jpg becomes a.b_cr. An unsupported remembered format,
    // a side too long for WebP and a lossless crop each lead to .jpg. The .pdf row keeps its
    // extension although `supported` does not accept it.
    const Case cases[] = {
        {"/pics/IMG_0001.JPG", true, ".png", false, false, "/pics/IMG_0001_cr.png"},
        {"/pics/IMG_0001.JPG", false, ".png", false, false, "/pics/IMG_0001.png"},
        {"", true, ".png", false, false, "/pics/CropImage.png"},
        {"/pics/a.b.jpg", true, ".xyz", false, false, "/pics/a.b_cr.jpg"},
        {"/pics/a.jpg", true, ".webp", false, true, "/pics/a_cr.jpg"},
        {"/pics/a.jpg", true, ".webp", false, false, "/pics/a_cr.webp"},
        {"/pics/a.jpg", true, ".pdf", false, false, "/pics/a_cr.pdf"},
        {"/pics/a.jpg", true, ".png", true, false, "/pics/a_cr.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        // One pixel over WebP's largest side, or at it.
        const QString ext = OfferedCropExtension(QString::fromLatin1(c.remembered), c.lossless, 100,
                                                 c.tooLargeForWebP ? 16384 : 16383, supported);
        EXPECT_EQ(
            OfferedCropFile(QStringLiteral("/pics"), QString::fromLatin1(c.current), c.addCr, ext),
            QString::fromLatin1(c.offered));
    }
}

TEST(CropSaving, TurnedSelectionMapsBackOntoThePicture) {
    // A 4000 x 3000 picture turned once to the right is a 3000 x 4000 copy.
    struct Case {
        int rotation, copyWidth, copyHeight;
        QRect selection, picture;
    };
    // After one turn right, the copy's (x, y) is the picture's (y, 2999 - x). Columns 100 to 1099
    // thus become rows 2899 down to 1900, and the corners must be swapped to keep top above
    // bottom. After three turns it is (3999 - y, x), so rows 0 to 19 become columns 3999 down to
    // 3980.
    const Case cases[] = {
        {0, 4000, 3000, QRect(QPoint(100, 200), QPoint(1099, 799)),
         QRect(QPoint(100, 200), QPoint(1099, 799))},
        {1, 3000, 4000, QRect(QPoint(100, 200), QPoint(1099, 799)),
         QRect(QPoint(200, 1900), QPoint(799, 2899))},
        {2, 4000, 3000, QRect(QPoint(0, 0), QPoint(9, 19)),
         QRect(QPoint(3990, 2980), QPoint(3999, 2999))},
        {3, 3000, 4000, QRect(QPoint(0, 0), QPoint(9, 19)),
         QRect(QPoint(3980, 0), QPoint(3999, 9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        EXPECT_EQ(UnrotatedCropRect(c.selection, c.rotation, c.copyWidth, c.copyHeight), c.picture);
    }
}

// Whichever way the crop is written (lossless JPEG, lossless and turned, JPEG or PNG from the
// pixels), a write that fails on a full disk reports it and leaves the file it was to replace as
// it was, with no stray file beside it.
TEST(CropBoard, AFailedCropToFileKeepsTheOldFileOnEveryPath) {
    struct TCase {
        const char* name;
        bool edited; // no lossless crop for an edited picture
        bool turned;
        const char* target;
    };
    const TCase cases[] = {{"lossless", false, false, "crop.jpg"},
                           {"lossless turned", false, true, "crop.jpg"},
                           {"jpeg from pixels", true, false, "crop.jpg"},
                           {"png", false, false, "crop.png"}};
    const TTntFileStream::TRetrySleep sleep = TTntFileStream::RetrySleep;
    // The sleep hook is emptied because this test makes writes fail on purpose, and waiting
    // between attempts would only slow it down.
    TTntFileStream::RetrySleep = [](int) {};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(WritePlacesJpeg(source, 96, 64));
        CropFixture f(0, 0, source);
        f.opener.HasUnsavedChanges = c.edited;
        TCropBoard& b = f.Open();
        EXPECT_EQ(b.LosslessOffered(), !c.edited);
        if (c.turned)
            QTest::mouseClick(b.BntRight(), Qt::LeftButton);
        f.chosen = dir.filePath(QString::fromLatin1(c.target));
        b.ImagoView1()->Select(16, 16, 48, 48);
        // This first save succeeds and supplies the old file. The area selected next is a
        // different one, so an overwrite would show as changed bytes.
        ASSERT_TRUE(b.SaveCropToFile());
        b.ImagoView1()->Select(0, 0, 48, 64);
        f.ExpectFailedSaveKeepsTheOldFile();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                  QStringList({QString::fromLatin1(c.target), QStringLiteral("photo.jpg")}));
    }
    TTntFileStream::RetrySleep = sleep;
}

// A turned lossless crop is cut and then turned; when the turn cannot be written (here: the
// turned file is larger than the disk allows while the cut is not), the file it was to replace
// stays as it was and nothing is left beside it.
TEST(CropBoard, TurnedLosslessCropThatCannotBeTurnedKeepsTheOldFile) {
    const TTntFileStream::TRetrySleep sleep = TTntFileStream::RetrySleep;
    TTntFileStream::RetrySleep = [](int) {};
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(WritePlacesJpeg(source, 96, 64));
    const auto sizeOf = [](const QString& path) { return QFileInfo(path).size(); };
    // The cut alone: the picture's (32, 16) to (79, 47).
    int64_t cut = 0;
    {
        // The cut's size is measured with an unturned board, then the file is removed so that it
        // does not appear in the directory listings below.
        CropFixture f(0, 0, source);
        TCropBoard& b = f.Open();
        b.ImagoView1()->Select(32, 16, 80, 48);
        f.chosen = dir.filePath(QStringLiteral("cut.jpg"));
        ASSERT_TRUE(b.SaveCropToFile());
        cut = sizeOf(f.chosen);
        QFile::remove(f.chosen);
    }
    struct TCase {
        const char* name;
        bool left;
        QRect selection; // the same part of the picture on the turned board
    };
    // Both selections cover the picture's columns 32 to 79 and rows 16 to 47. On the board turned
    // left, (x, y) shows the picture's (95 - y, x), so rows 16 to 63 are columns 79 down to 32.
    // Turned right it shows (y, 63 - x), so columns 16 to 47 are rows 47 down to 16.
    const TCase cases[] = {{"left", true, QRect(16, 16, 32, 48)},
                           {"right", false, QRect(16, 32, 32, 48)}};
    int shown = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CropFixture f(0, 0, source);
        TCropBoard& b = f.Open();
        QTest::mouseClick(c.left ? b.BntLeft() : b.BntRight(), Qt::LeftButton);
        const QRect& r = c.selection;
        b.ImagoView1()->Select(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        f.chosen = dir.filePath(QStringLiteral("turned.jpg"));
        ASSERT_TRUE(b.SaveCropToFile());
        const int64_t turned = sizeOf(f.chosen);
        QFile::remove(f.chosen);
        if (turned <= cut)
            continue; // the limit cannot fall between the two writes
        ++shown;
        f.chosen = dir.filePath(QStringLiteral("old.jpg"));
        {
            QFile old(f.chosen);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the old file");
        }
        QString message;
        test::AnswerNextBox(QStringLiteral("OK"), &message);
        bool written = true;
        {
            // One byte less than the turned file needs. As `turned` is larger than `cut` here, the
            // limit is still at least the size of the cut, so the first write fits and only the
            // second fails.
            test::TFileSizeLimit limit(rlim_t(turned - 1));
            written = b.SaveCropToFile();
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(message.contains(QStringLiteral("Failed to save the file")))
            << message.toStdString();
        QFile old(f.chosen);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("the old file"));
        // Hidden files are listed too, so a scratch file whose name starts with a dot would also
        // be noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("old.jpg"), QStringLiteral("photo.jpg")}));
        QFile::remove(f.chosen);
    }
    TTntFileStream::RetrySleep = sleep;
    // The picture is made so that at least one turn does; else nothing above was checked.
    EXPECT_GT(shown, 0) << "neither turn makes this picture's cut larger";
}

TEST(CropBoard, TurnedLosslessCropIsWrittenUpright) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(WritePlacesJpeg(source, 96, 64));
    CropFixture f(0, 0, source);
    TCropBoard& b = f.Open();
    QTest::mouseClick(b.BntRight(), Qt::LeftButton);
    // The 96 x 64 picture is 64 wide once turned, which proves the click on the button took effect
    // before places are given on the turned copy.
    ASSERT_EQ(b.ImagoView1()->IEBitmap()->Width(), 64);
    // The copy's (16, 32)..(47, 79) is the picture's (32, 16)..(79, 47): on the block grid.
    b.ImagoView1()->Select(16, 32, 48, 80);
    f.chosen = dir.filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(b.SaveCropToFile());
    // Made in a scratch file and moved into place, it is readable like any file written.
    EXPECT_EQ(QFileInfo(f.chosen).permissions(), QFileInfo(source).permissions());
    TImagoIO io;
    io.LoadFromFile(f.chosen);
    ASSERT_FALSE(io.AbortFlag());
    TIEBitmap& written = *io.TargetBitmap();
    ASSERT_EQ(written.Width(), 32);
    ASSERT_EQ(written.Height(), 48);
    TIEBitmap shown;
    // The expected pixels come from the board's own turned copy, so the written file must look as
    // the selection did on the screen, with its 32 x 48 size and not the picture's 48 x 32.
    CropFixture::Cut(*b.ImagoView1()->IEBitmap(), QRect(16, 32, 32, 48), shown);
    int64_t difference = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) {
            const TRGB p = written.Row<TRGB>(y)[x], q = shown.Row<TRGB>(y)[x];
            difference += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    // The same coded blocks turned: what differs is only the decoder's rounding.
    EXPECT_LE(double(difference) / (32 * 48 * 3), 1.0);
}

} // namespace
} // namespace orbipix
