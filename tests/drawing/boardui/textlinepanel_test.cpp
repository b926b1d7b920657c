// The text-along-a-line panel on a real board: typing and the font choices lengthen a straight
// line to its words (and the words are drawn whole), a curved line keeps its shape, the size
// boxes and the font list filter their keys, and the grip resizes the panel within its limits.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

#include "common/dpiscale.h"
#include "drawing/board/boardtest.h"
#include "drawing/boardui/boardjoin.h"
#include "drawing/boardui/cornergrip.h"
#include "drawing/boardui/textlinepanel.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/widgets/myfontcombobox.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/text/ievtextline.h"

namespace orbipix {
namespace {

class TextLinePanelTest : public test::BoardTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::BoardTest::SetUp());
        ui = JoinBoardUi(
            *board, [](QWidget*, TColor) -> std::optional<TColor> { return clBlue; },
            folder.filePath(QStringLiteral("Draw.db")));
    }
    TTextLinePanel& panel() { return ui->TextPanel(); }
    // A text line drawn with the Text tool; its handle, the panel open on it.
    int32_t DrawTextLine(QPoint from, QPoint to) {
        Click("BntText");
        Drag(from, to);
        EXPECT_EQ(store().ObjectCount(), 1);
        EXPECT_TRUE(panel().IsOpen());
        return store().GetObjectFromIndex(0);
    }
    const TIEVObjectRecord& Record(int32_t h) { return *store().Record(h); }
    // Whether the object's whole text fits its straight line as it stands.
    bool WordsFit(int32_t h, int32_t shorterBy = 0) {
        const TIEVObjectRecord& r = Record(h);
        const double size = std::abs(r.TextFontHeight);
        const QFont font = IEVLineTextFont(r.FontName, size, r.TextFontStyle);
        const double length = std::hypot(r.X2 - r.X1, r.Y2 - r.Y1) - shorterBy;
        bool fits = false;
        IEVFitLineText(r.LineText, font, std::max(length - size, 0.0), fits);
        return fits;
    }
    // The part of the canvas that shows the red words.
    QRect RedArea() {
        const QImage shot = viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect area;
        for (int32_t y = 0; y < shot.height(); ++y)
            for (int32_t x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    area |= QRect(x, y, 1, 1);
            }
        return area;
    }
    void SelectOnly(int32_t h) {
        store().UnselectAllObjects();
        store().SelectObject(h);
    }
    // A real key to whatever has the focus.
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    TBoardUi* ui = nullptr;
};

TEST_F(TextLinePanelTest, TypingLengthensAStraightLineAndTheWordsAreDrawnWhole) {
    const int32_t h = DrawTextLine(QPoint(10, 30), QPoint(40, 30));
    const int32_t x2 = Record(h).X2;
    QTest::keyClicks(panel().TextEdit(), QStringLiteral("Hello"));
    const TIEVObjectRecord& r = Record(h);
    EXPECT_EQ(r.LineText, QStringLiteral("Hello"));
    EXPECT_EQ(QPoint(r.X1, r.Y1), QPoint(10, 30));
    EXPECT_EQ(r.Y2, 30);
    EXPECT_GT(r.X2, x2);
    // Just long enough: one step of a font height less would drop letters.
    EXPECT_TRUE(WordsFit(h));
    EXPECT_FALSE(WordsFit(h, std::abs(r.TextFontHeight)));

    // On the canvas the red words are as wide as the whole of "Hello" in their font, and as
    // high as its capitals, standing on the line.
    QApplication::processEvents();
    const QRect red = RedArea();
    ASSERT_FALSE(red.isEmpty());
    const QFont font = IEVLineTextFont(r.FontName, std::abs(r.TextFontHeight), r.TextFontStyle);
    const double zoom = canvas().Zoom() / 100.0;
    const QFontMetricsF metrics(font);
    EXPECT_GE(red.width(), 0.85 * metrics.horizontalAdvance(QStringLiteral("Hello")) * zoom);
    EXPECT_GE(red.height(), 0.85 * metrics.capHeight() * zoom);
    EXPECT_LE(red.right(), canvas().BitmapToScreenX(r.X2));
    EXPECT_LE(red.bottom(), canvas().BitmapToScreenY(r.Y2) + 2);

    // A long paste at once leaves the length alone.
    const int32_t fitted = r.X2;
    panel().TextEdit()->moveCursor(QTextCursor::End);
    panel().TextEdit()->insertPlainText(QString(500, QLatin1Char('x')));
    EXPECT_EQ(Record(h).LineText.size(), 505);
    EXPECT_EQ(Record(h).X2, fitted);
}

TEST_F(TextLinePanelTest, ALineWithCurveHandlesKeepsItsShapeWhileTyped) {
    const int32_t h = DrawTextLine(QPoint(10, 30), QPoint(40, 30));
    TIEVObjectRecord& r = *store().Record(h);
    r.Curve1 = 1;
    r.Curve1DX = 3;
    r.Curve1DY = -15;
    const TIEVObjectRecord before = r;
    QTest::keyClicks(panel().TextEdit(), QStringLiteral("Hello world"));
    EXPECT_EQ(Record(h).LineText, QStringLiteral("Hello world"));
    EXPECT_EQ(QRect(QPoint(r.X1, r.Y1), QPoint(r.X2, r.Y2)),
              QRect(QPoint(before.X1, before.Y1), QPoint(before.X2, before.Y2)));
}

TEST_F(TextLinePanelTest, SizeAndStyleChangesLengthenTheLineAndTheSizeBoxesRefuseLetters) {
    const int32_t h = DrawTextLine(QPoint(10, 30), QPoint(40, 30));
    QTest::keyClicks(panel().TextEdit(), QStringLiteral("Hey"));
    int32_t x2 = Record(h).X2;

    // The panel's size box: a letter is refused, a size lengthens the line, Enter goes back
    // to the words.
    QComboBox* size = panel().FontSize();
    size->setFocus();
    size->lineEdit()->selectAll();
    for (const Qt::Key key : {Qt::Key_3, Qt::Key_Q, Qt::Key_6})
        Key(key);
    EXPECT_EQ(size->currentText(), QStringLiteral("36"));
    EXPECT_EQ(Record(h).TextFontHeight, PointsToFontHeight(36));
    EXPECT_GT(Record(h).X2, x2);
    EXPECT_TRUE(WordsFit(h));
    Key(Qt::Key_Return);
    EXPECT_TRUE(panel().TextEdit()->hasFocus());
    EXPECT_EQ(size->count(), 20); // Enter added no item
    // Out of range gives 16.
    size->setFocus();
    size->lineEdit()->selectAll();
    for (const Qt::Key key : {Qt::Key_2, Qt::Key_5, Qt::Key_0})
        Key(key);
    EXPECT_EQ(size->currentText(), QStringLiteral("16"));

    // The Text page's box does the same, its Enter back to the open panel's words.
    QComboBox* pageSize = ui->Pages().PTextFontSize;
    pageSize->setFocus();
    pageSize->lineEdit()->selectAll();
    for (const Qt::Key key : {Qt::Key_4, Qt::Key_Z, Qt::Key_8})
        Key(key);
    EXPECT_EQ(pageSize->currentText(), QStringLiteral("48"));
    EXPECT_EQ(Record(h).TextFontHeight, PointsToFontHeight(48));
    EXPECT_TRUE(WordsFit(h));
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(panel().TextEdit()->hasFocus());
    ASSERT_TRUE(panel().IsOpen());

    // Bold from the page lengthens as needed.
    x2 = Record(h).X2;
    ui->Pages().PTextBold->setChecked(false);
    QTest::mouseClick(ui->Pages().PTextBold, Qt::LeftButton);
    EXPECT_EQ(Record(h).TextFontStyle & 1, 1);
    EXPECT_GE(Record(h).X2, x2);
    EXPECT_TRUE(WordsFit(h));

    // Esc in the size box is the board's: it closes the panel, not the board.
    size->setFocus();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(panel().IsOpen());
    EXPECT_TRUE(board->isVisible());
    // With the panel closed the page's Enter goes to the canvas.
    pageSize->setFocus();
    Key(Qt::Key_Return);
    EXPECT_TRUE(canvas().hasFocus());
}

TEST_F(TextLinePanelTest, AClosedFontListTakesNoKeysButEnter) {
    const int32_t h = DrawTextLine(QPoint(10, 30), QPoint(40, 30));
    QTest::keyClicks(panel().TextEdit(), QStringLiteral("Hey"));
    TMyFontComboBox* fonts = panel().FontNameList();
    ASSERT_GT(fonts->count(), 1);
    fonts->setFocus();
    const int32_t index = fonts->currentIndex();
    const QByteArray face = Record(h).FontName;
    // Nor do they reach the canvas under the panel (Space would zoom, Down move the line).
    const TIEVObjectRecord before = Record(h);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_D, Qt::Key_Space})
        Key(key);
    EXPECT_TRUE(panel().IsOpen());
    EXPECT_EQ(Record(h).Y1, before.Y1);
    EXPECT_EQ(fonts->currentIndex(), index);
    EXPECT_FALSE(fonts->view()->isVisible());
    EXPECT_EQ(Record(h).FontName, face);
    // Enter applies the list's face (here the one it shows) and goes back to the words.
    fonts->setCurrentIndex(index == 0 ? 1 : 0);
    Key(Qt::Key_Return);
    EXPECT_EQ(QString::fromUtf8(Record(h).FontName), fonts->FontName());
    EXPECT_TRUE(panel().TextEdit()->hasFocus());
    EXPECT_TRUE(WordsFit(h));
    // Esc from the list still closes the panel (the board's key).
    fonts->setFocus();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(panel().IsOpen());
}

TEST_F(TextLinePanelTest, TheGripResizesThePanelWithinItsLimitsAndTheSettingsKeepTheSize) {
    DrawTextLine(QPoint(10, 30), QPoint(40, 30));
    const QSize least = panel().MinimumPanelSize();
    const QSize client = canvas().viewport()->size();
    QWidget* grip = panel().CornerPanel();
    ASSERT_TRUE(grip->isVisible());
    const QRect gripArea(grip->mapTo(&panel(), QPoint(0, 0)), grip->size());
    EXPECT_EQ(gripArea.right(), panel().width() - 1 - panel().layout()->contentsMargins().right() -
                                    panel().frameWidth());

    // Far out: 1.8 times the least size, within the canvas's width less 20 and a third of its
    // height.
    const QPoint at(grip->width() / 2, grip->height() / 2);
    QTest::mousePress(grip, Qt::LeftButton, {}, at);
    QTest::mouseMove(grip, at + QPoint(3000, 3000));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, at + QPoint(3000, 3000));
    const int32_t wide =
        std::max(least.width(), std::min(int32_t(std::nearbyint(1.8 * least.width())),
                                         client.width() - ScaleByDPI(20)));
    const int32_t high =
        std::max(least.height(),
                 std::min(int32_t(std::nearbyint(1.8 * least.height())), client.height() / 3));
    EXPECT_EQ(panel().size(), QSize(wide, high));
    const TTextBoardSettings& s = *board->Settings;
    EXPECT_DOUBLE_EQ(s.TextPanelWidth, std::clamp(double(wide) / least.width(), 1.0, 1.8));
    EXPECT_DOUBLE_EQ(s.TextPanelHeight, std::clamp(double(high) / least.height(), 1.0, 1.8));

    // The next opening takes the remembered size.
    panel().CloseTextLinePanel();
    store().SelectObject(store().GetObjectFromIndex(0));
    panel().OpenTextLinePanel(false);
    EXPECT_EQ(panel().size(), QSize(wide, high));

    // Far in: the least size, factors 1.
    const QPoint from = at;
    QTest::mousePress(grip, Qt::LeftButton, {}, from);
    QTest::mouseMove(grip, from - QPoint(3000, 3000));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, from - QPoint(3000, 3000));
    EXPECT_EQ(panel().size(), least);
    EXPECT_DOUBLE_EQ(s.TextPanelWidth, 1.0);
    EXPECT_DOUBLE_EQ(s.TextPanelHeight, 1.0);
    // A move without the button held does nothing.
    QTest::mouseMove(grip, from + QPoint(50, 50));
    EXPECT_EQ(panel().size(), least);
}

TEST(CornerGripPaint, DotsAndSquaresByScreenDensity) {
    const QColor unpainted(255, 0, 255), grey(164, 164, 164);
    struct Case {
        const char* name;
        double scale;
        QSize box;
        QPoint mark;       // a pixel of the first dot or square
        QColor markColour; // its colour
        QPoint lit;        // a lit pixel (dots) or the last pixel of a square
        QColor litColour;
        int32_t painted; // pixels painted in all
    } cases[] = {
        // Dots: D16 = (16 x 240 + 239 x 160) div 256, H128 = (128 x 240 + 127 x 255) div 256.
        {"96 dpi",
         1.0,
         {20, 18},
         {7, 13},
         QColor(164, 164, 164),
         {17, 15},
         QColor(246, 246, 246),
         42},
        {"120 dpi",
         1.25,
         {25, 23},
         {11, 17},
         QColor(164, 164, 164),
         {21, 19},
         QColor(246, 246, 246),
         42},
        {"144 dpi",
         1.5,
         {30, 27},
         {13, 20},
         QColor(164, 164, 164),
         {25, 22},
         QColor(246, 246, 246),
         42},
        // Squares from 168 dpi, larger from 192.
        {"168 dpi", 1.75, {35, 32}, {27, 12}, grey, {29, 14}, grey, 54},
        {"192 dpi", 2.0, {40, 36}, {29, 9}, grey, {32, 12}, grey, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.box, QImage::Format_RGB32);
        image.fill(unpainted);
        {
            QPainter painter(&image);
            PaintCornerGrip(painter, c.box.width(), c.box.height(), c.scale);
        }
        EXPECT_EQ(image.pixelColor(c.mark), c.markColour);
        EXPECT_EQ(image.pixelColor(c.lit), c.litColour);
        int32_t painted = 0;
        for (int32_t y = 0; y < image.height(); ++y)
            for (int32_t x = 0; x < image.width(); ++x)
                painted += image.pixelColor(x, y) != unpainted;
        EXPECT_EQ(painted, c.painted);
    }
}

} // namespace
} // namespace orbipix
