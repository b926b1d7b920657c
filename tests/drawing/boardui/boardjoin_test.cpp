// The tool pages and the canvas handling joined to a real board: the pages stand in the board's
// page containers around its opacity sliders, a shape drawn by mouse takes the pages' values,
// a change goes into the selected shape, and selecting a shape shows its values.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QToolButton>

#include "drawing/board/boardtest.h"
#include "drawing/boardui/boardcanvas.h"
#include "drawing/boardui/boardjoin.h"
#include "drawing/boardui/canvasedit.h"
#include "drawing/boardui/colorswatch.h"
#include "drawing/boardui/emojipicker.h"
#include "drawing/boardui/textlinepanel.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/emoji/emojidb.h"
#include "drawing/settings/textboardsettings.h"
#include "drawing/widgets/myfontcombobox.h"
#include "drawing/widgets/textoptionswin.h"
#include "imaging/container/iedraw.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

class BoardJoinTest : public test::BoardTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::BoardTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(WriteDrawDb());
        ui = JoinBoardUi(
            *board, [](QWidget*, TColor) -> std::optional<TColor> { return clBlue; }, drawDb);
    }
    void Type(TMySpinEdit* spin, const QString& text) {
        spin->Edit()->selectAll();
        QTest::keyClicks(spin->Edit(), text);
    }

    // A container of two 4 x 3 pictures, red and blue, padded past the size a container needs.
    void WriteDrawDb() {
        QByteArray pngs[2];
        for (int32_t i = 0; i < 2; ++i) {
            QImage image(4, 3, QImage::Format_RGB888);
            image.fill(i == 0 ? Qt::red : Qt::blue);
            QBuffer buffer(&pngs[i]);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(image.save(&buffer, "PNG"));
        }
        QByteArray bytes;
        auto put = [&bytes](int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
        put(0x04A3CD6B);
        put(2);
        put(16);
        put(16 + int32_t(pngs[0].size()));
        bytes += pngs[0] + pngs[1] + QByteArray(1200, '\0');
        drawDb = folder.path() + QStringLiteral("/Draw.db");
        QFile file(drawDb);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    TBoardUi* ui = nullptr;
    QString drawDb;
};

TEST_F(BoardJoinTest, APageSitsInTheBoardAroundItsSlider) {
    TBoardToolPages& pages = ui->Pages();
    for (int32_t page = bpTextBox; page < kBoardPageCount; ++page) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(board->Page[size_t(page)]->isAncestorOf(pages.Page(page)));
        EXPECT_TRUE(pages.Page(page)->isAncestorOf(board->OpacitySlider[size_t(page)]));
        int32_t labels = 0;
        for (QLabel* label : board->Page[size_t(page)]->findChildren<QLabel*>())
            labels += label->text() == QStringLiteral("Opacity:");
        EXPECT_EQ(labels, 1);
    }
    EXPECT_EQ(pages.RectColor->Color(), board->Settings->RectColor);
    EXPECT_EQ(pages.RectWeight->Value(), board->Settings->RectWeight);
}

TEST_F(BoardJoinTest, ARectangleDrawnByMouseTakesThePageAndShowsOnItWhenSelected) {
    TBoardToolPages& pages = ui->Pages();
    ASSERT_NO_FATAL_FAILURE(Click("BntRectangle1"));
    ASSERT_TRUE(pages.RectWeight->isVisible());
    Type(pages.RectWeight, QStringLiteral("7"));
    QTest::mouseClick(pages.RectColor, Qt::LeftButton);
    Drag(QPoint(20, 15), QPoint(70, 60));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t rect = store().GetObjectFromIndex(0);
    const int32_t factor = board->PenFactor();
    EXPECT_EQ(store().GetObjectPenWidth(rect), 7 * factor);
    EXPECT_EQ(store().GetObjectPenColor(rect), clBlue);
    // The settings keep what the controls show.
    board->StoreToolSettings();
    EXPECT_EQ(board->Settings->RectWeight, 7);
    EXPECT_EQ(board->Settings->RectColor, clBlue);

    // A change goes into the selected rectangle.
    store().UnselectAllObjects();
    store().SelectObject(rect);
    Type(pages.RectWeight, QStringLiteral("2"));
    EXPECT_EQ(store().GetObjectPenWidth(rect), 2 * factor);
    // Selecting it again shows its width, whatever the control held.
    store().UnselectAllObjects();
    Type(pages.RectWeight, QStringLiteral("9"));
    EXPECT_EQ(store().GetObjectPenWidth(rect), 2 * factor);
    store().SelectObject(rect);
    EXPECT_EQ(pages.RectWeight->Value(), 2);
}

TEST_F(BoardJoinTest, ARightClickOnTheBoardsCanvasOpensTheObjectMenu) {
    const QPoint at = At(100, 80);
    QTest::mousePress(viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(viewport(), Qt::RightButton, {}, at);
    QMenu* menu = ui->CanvasInput().ObjectMenu();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(ui->CanvasInput().CutItem()->isEnabled());
    menu->hide();
}

TEST_F(BoardJoinTest, TheTextStyleWindowFollowsAnEditAndKeepsItsColourAfterIt) {
    TIEVObjectRecord r = store().Defaults();
    r.Kind = ovkMEMO;
    r.X1 = 10;
    r.Y1 = 10;
    r.X2 = 90;
    r.Y2 = 50;
    r.Text = QStringLiteral("Hello");
    const int32_t box = store().AddObjectFromRecord(r);
    store().SelectObject(box);
    CanvasStartTextEdit(canvas(), box, true);
    TTextOptionsWin* win = board->TextStyleWin;
    ASSERT_TRUE(win->isVisible());
    EXPECT_EQ(win->Tag, 1);
    EXPECT_FALSE(win->FontSize()->currentText().isEmpty());
    // The window's colour and alignment become the text box tool's when the edit ends.
    win->SetSelectedColor(RGBColor(0, 0, 200));
    win->RightAlign()->setChecked(true);
    canvas().StopEditing();
    EXPECT_FALSE(CanvasIsTextEditing(canvas()));
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(board->Settings->TextColor, RGBColor(0, 0, 200));
    EXPECT_EQ(board->Settings->TextAlign3, 2);
}

TEST_F(BoardJoinTest, TheTextToolsPanelTakesTheWordsAndDropsAnEmptyText) {
    ASSERT_NO_FATAL_FAILURE(Click("BntText"));
    Drag(QPoint(10, 30), QPoint(100, 30));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t text = store().GetObjectFromIndex(0);
    TTextLinePanel& panel = ui->TextPanel();
    ASSERT_TRUE(panel.IsOpen());
    EXPECT_TRUE(panel.TextEdit()->hasFocus());
    QTest::keyClicks(panel.TextEdit(), QStringLiteral("Hi"));
    EXPECT_EQ(store().GetObjectLineText(text), QStringLiteral("Hi"));
    EXPECT_FALSE(panel.CenterButton()->isEnabled());
    QTest::keyClick(panel.TextEdit(), Qt::Key_Return);
    EXPECT_TRUE(panel.CenterButton()->isEnabled());
    // Bold from the panel: the object, the settings and the Text page follow.
    panel.BoldButton()->setChecked(false);
    QTest::mouseClick(panel.BoldButton(), Qt::LeftButton);
    EXPECT_EQ(store().GetObjectTextFontStyle(text) & 1, 1);
    EXPECT_EQ(board->Settings->PTextFontStyle & 1, 1);
    EXPECT_TRUE(ui->Pages().PTextBold->isChecked());
    // Ctrl+Enter closes the panel and keeps the words.
    QTest::keyClick(panel.TextEdit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_EQ(store().ObjectCount(), 1);
    // A double click on the words opens the panel again, once the canvas is done with the click.
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, At(55, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.IsOpen(); }, 2000));
    EXPECT_EQ(panel.TextEdit()->toPlainText(), QStringLiteral("Hi\n"));
    QTest::keyClick(panel.TextEdit(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_FALSE(panel.IsOpen());

    // A second line closed without words goes.
    ASSERT_NO_FATAL_FAILURE(Click("BntText"));
    Drag(QPoint(10, 70), QPoint(100, 70));
    ASSERT_EQ(store().ObjectCount(), 2);
    ASSERT_TRUE(panel.IsOpen());
    QTest::mouseClick(panel.BntCloseTextEdit(), Qt::LeftButton);
    EXPECT_FALSE(panel.IsOpen());
    ASSERT_EQ(store().ObjectCount(), 1);
    EXPECT_EQ(store().GetObjectFromIndex(0), text);
    // A press on the tool page closes it too.
    ASSERT_NO_FATAL_FAILURE(Click("BntText"));
    Drag(QPoint(10, 70), QPoint(100, 70));
    ASSERT_TRUE(panel.IsOpen());
    QTest::mousePress(ui->Pages().Page(bpText), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_EQ(store().ObjectCount(), 1);
}

TEST_F(BoardJoinTest, AnEmojiChosenInTheListIsPlacedByAClickAndCanBeChanged) {
    ASSERT_NO_FATAL_FAILURE(Click("BntEmoji"));
    TEmojiPicker& picker = ui->Emoji();
    ASSERT_TRUE(picker.IsOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.Filling(); }, 20000));
    ASSERT_EQ(picker.List()->count(), 2);
    QListWidget* list = picker.List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_FALSE(picker.IsOpen());
    EXPECT_EQ(store().GetObjectEmojiCode(kIEVDefaults), 2);
    EXPECT_EQ(board->PressedTool(), btEmoji);

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, At(60, 45));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t emoji = store().GetObjectFromIndex(0);
    EXPECT_EQ(ObjectCategory(store(), emoji), bpEmoji);
    EXPECT_EQ(store().GetObjectEmojiCode(emoji), 2);
    TIEBitmap* picture = store().GetObjectBitmap(emoji);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->PixelFormat(), ie24RGB);
    const TRGB p = picture->Row<TRGB>(1)[1];
    EXPECT_EQ(int(p.r) * 65536 + int(p.g) * 256 + int(p.b), 255);

    // Change it: the list opens on its picture and the other one replaces it where it stands.
    store().UnselectAllObjects();
    store().SelectObject(emoji);
    const int32_t left = store().GetObjectLeft(emoji);
    ui->Commands().ChangeEmoji();
    ASSERT_TRUE(picker.IsOpen());
    EXPECT_EQ(list->currentRow(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(store().GetObjectEmojiCode(emoji), 1);
    EXPECT_EQ(store().GetObjectLeft(emoji), left);
    EXPECT_TRUE(board->Modified);
}

// The first and last rows of a canvas shot whose pixel in column x has the colour (give or take
// a little for the drawing's smoothing); -1 when none has.
std::pair<int, int> RowsOfColour(const QImage& shot, int x, TColor colour) {
    const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        const QColor c = shot.pixelColor(x, y);
        if (std::abs(c.red() - r) < 12 && std::abs(c.green() - g) < 12 &&
            std::abs(c.blue() - b) < 12) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    return {top, bottom};
}

TEST_F(BoardJoinTest, ACalloutsFrameGrowsWithTheLinesTypedIntoIt) {
    // A shape of 40 x 30: a dark outline around a white inside; its text area 10 % .. 90 %.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Callout")));
    QImage shape(40, 30, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            shape.setPixel(x, y, (x < 2 || x > 37 || y < 2 || y > 27) ? 0xFF000000 : 0xFFFFFFFF);
    ASSERT_TRUE(shape.save(folder.filePath(QStringLiteral("Callout/box10109090.png"))));
    delete board.data();
    ASSERT_NO_FATAL_FAILURE(Open());
    ui = JoinBoardUi(
        *board, [](QWidget*, TColor) -> std::optional<TColor> { return clBlue; }, drawDb);

    ASSERT_NO_FATAL_FAILURE(Click("BntCallout"));
    Drag(QPoint(20, 30), QPoint(99, 59));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t frame = store().GetObjectFromIndex(0);
    const int32_t frameTop = store().GetObjectTop(frame);
    const int32_t frameHeight = store().GetObjectHeight(frame);
    // The frame's inside left of its text area, where no text comes.
    const TColor fill = store().GetObjectFillColor(frame);
    const int column = At(25, 0).x();
    const std::pair<int, int> before = RowsOfColour(viewport()->grab().toImage(), column, fill);
    ASSERT_GE(before.first, 0);

    // F2 on the selected frame opens its text box's editor.
    store().UnselectAllObjects();
    store().SelectObject(frame);
    board->ImagoV->setFocus();
    QTest::keyClick(board->ImagoV, Qt::Key_F2);
    QWidget* editor = nullptr;
    for (QWidget* w : viewport()->findChildren<QWidget*>())
        if (w->inherits("orbipix::TIETextControl"))
            editor = w;
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isVisible(); }, 2000));
    ASSERT_EQ(store().ObjectCount(), 2);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClicks(editor, QStringLiteral("line"));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QTest::keyClicks(editor, QStringLiteral("last"));
    // The box grew for its lines once: painting the same text again asks for nothing more.
    const int32_t box = store().GetObjectFromIndex(1);
    const int32_t boxHeight = store().GetObjectHeight(box);
    editor->repaint();
    editor->repaint();
    EXPECT_EQ(store().GetObjectHeight(box), boxHeight);
    EXPECT_LT(boxHeight, 5 * 2 * editor->fontMetrics().height() + 40);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_FALSE(editor->isVisible());

    // The frame went up (not above the picture's top) and grew; the canvas shows it so.
    EXPECT_LT(store().GetObjectTop(frame), frameTop);
    EXPECT_GE(store().GetObjectTop(frame), 0);
    EXPECT_GT(store().GetObjectHeight(frame), frameHeight);
    EXPECT_TRUE(board->Modified);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::pair<int, int> after =
                RowsOfColour(viewport()->grab().toImage(), column, fill);
            return after.second - after.first > before.second - before.first + 5;
        },
        2000));
}

// The list opens at once and fills as its pictures are decoded on a worker: it answers while
// they are decoded, a picture asked for before it is in is selected when it comes, and the
// board going away while they are decoded stops the worker.
TEST_F(BoardJoinTest, TheEmojiListOpensAtOnceAndFillsAsThePicturesAreDecoded) {
    std::mutex lock;
    std::condition_variable letGo;
    bool go = false;
    std::atomic<int> decoding{0};
    std::atomic<bool> offThread{true}, stopped{false};
    TEmojiPicker::DecodeTestHook = [&](const std::function<bool()>& stop) {
        if (QThread::currentThread() == qApp->thread()) {
            offThread = false;
            return; // held here, the test itself would wait for ever
        }
        ++decoding;
        std::unique_lock l(lock);
        while (!go && !stop())
            letGo.wait_for(l, std::chrono::milliseconds(5));
        stopped = !go;
    };
    const auto release = [&] {
        {
            std::lock_guard l(lock);
            go = true;
        }
        letGo.notify_all();
    };
    const auto hookGone = qScopeGuard([] { TEmojiPicker::DecodeTestHook = nullptr; });

    ASSERT_NO_FATAL_FAILURE(Click("BntEmoji"));
    TEmojiPicker& picker = ui->Emoji();
    EXPECT_TRUE(picker.IsOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoding.load() == 1; }, 20000));
    EXPECT_TRUE(offThread);
    EXPECT_TRUE(picker.Filling());
    EXPECT_EQ(picker.List()->count(), 0);
    // Its close button is answered meanwhile, and it opens again, still filling.
    auto* close = picker.findChild<QToolButton*>();
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(picker.IsOpen());
    picker.ShowEmojiList(1);
    EXPECT_TRUE(picker.IsOpen());
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.Filling(); }, 20000));
    EXPECT_FALSE(stopped);
    ASSERT_EQ(picker.List()->count(), 2);
    EXPECT_EQ(picker.List()->currentRow(), 1);
    EXPECT_EQ(picker.List()->item(1)->data(Qt::UserRole).toInt(), 2);
    picker.HideEmojiList(false);

    // The board goes while the pictures are decoded.
    delete board.data();
    ASSERT_NO_FATAL_FAILURE(Open());
    ui = JoinBoardUi(
        *board, [](QWidget*, TColor) -> std::optional<TColor> { return clBlue; }, drawDb);
    go = false;
    decoding = 0;
    ASSERT_NO_FATAL_FAILURE(Click("BntEmoji"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoding.load() == 1; }, 20000));
    delete board.data();
    EXPECT_TRUE(stopped);
}

TEST_F(BoardJoinTest, TheShippedCalloutShapesAndEmojiAreOnTheBoardsLists) {
    // The data the build makes beside the program, as a user who installed it has it.
    const QString data = QStringLiteral(ORBIPIX_DRAWING_DATA_DIR);
    calloutFolder = data + QStringLiteral("/Callout");
    delete board.data();
    ASSERT_NO_FATAL_FAILURE(Open());
    ui = JoinBoardUi(
        *board, [](QWidget*, TColor) -> std::optional<TColor> { return clBlue; },
        data + QStringLiteral("/Draw.db"));

    // Callout: the shapes are listed, and a drag draws a frame whose text box fits in it.
    ASSERT_NO_FATAL_FAILURE(Click("BntCallout"));
    ASSERT_GT(board->CalloutList->count(), 0);
    EXPECT_EQ(board->CalloutList->count(), board->CalloutFiles.size());
    EXPECT_EQ(board->PressedTool(), btCallout);
    Drag(QPoint(10, 10), QPoint(109, 79));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t frame = store().GetObjectFromIndex(0);
    EXPECT_EQ(ObjectCategory(store(), frame), bpCallout);
    TIEBitmap* shape = store().GetObjectBitmap(frame);
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(shape->HasAlphaChannel());
    // Opaque inside, transparent in a corner outside the bubble.
    EXPECT_GT(shape->AlphaChannel()->Row<uint8_t>(shape->Height() / 3)[shape->Width() / 2], 200);
    EXPECT_EQ(shape->AlphaChannel()->Row<uint8_t>(shape->Height() - 1)[shape->Width() - 1], 0);
    const int32_t text = board->AddCalloutTextBox(frame);
    ASSERT_GE(text, 0);
    EXPECT_GT(store().GetObjectLeft(text), store().GetObjectLeft(frame));
    EXPECT_LT(store().GetObjectLeft(text) + store().GetObjectWidth(text),
              store().GetObjectLeft(frame) + store().GetObjectWidth(frame));

    // Emoji: the pictures are listed, the small group among them, and one is placed by a click.
    store().RemoveAllObjects();
    ASSERT_NO_FATAL_FAILURE(Click("BntEmoji"));
    TEmojiPicker& picker = ui->Emoji();
    ASSERT_TRUE(picker.IsOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.Filling(); }, 20000));
    QListWidget* list = picker.List();
    ASSERT_GE(list->count(), kSmallEmojiLast);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, At(60, 45));
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t emoji = store().GetObjectFromIndex(0);
    EXPECT_EQ(ObjectCategory(store(), emoji), bpEmoji);
    EXPECT_EQ(store().GetObjectEmojiCode(emoji), 1);
    TIEBitmap* picture = store().GetObjectBitmap(emoji);
    ASSERT_NE(picture, nullptr);
    ASSERT_GE(picture->Width(), 2);
    // The first emoji is a yellow face: its forehead is yellow.
    const QColor forehead =
        IEBitmapToQImage(*picture).pixelColor(picture->Width() / 2, picture->Height() / 5);
    EXPECT_GT(forehead.red(), 200);
    EXPECT_GT(forehead.green(), 150);
    EXPECT_LT(forehead.blue(), 110);
}

TEST_F(BoardJoinTest, RecentFontsOutliveTheBoardAndTheStyleWindowStandsTopRight) {
    // The text style window at the top right of the board's monitor.
    TTextOptionsWin* win = board->TextStyleWin;
    const QRect monitor = board->screen()->availableGeometry();
    EXPECT_EQ(win->pos(),
              TextStyleWindowPlace(monitor, win->frameGeometry().size(),
                                   win->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));

    // Faces chosen in both font lists, one of them twice.
    TMyFontComboBox* style = win->FontNameList();
    TMyFontComboBox* panel = ui->TextPanel().FontNameList();
    ASSERT_GE(style->count() - style->HistoryCount(), 3);
    const int32_t first = style->HistoryCount();
    const QString a = TMyFontComboBox::FaceOfItem(style->itemText(first));
    const QString b = TMyFontComboBox::FaceOfItem(style->itemText(first + 1));
    const QString c = TMyFontComboBox::FaceOfItem(style->itemText(first + 2));
    for (const QString& face : {a, b, a})
        style->SetFontName(face);
    panel->SetFontName(c);
    panel->SetFontName(b);
    QTest::mouseClick(board->BntCancel, Qt::LeftButton);

    // Saved once each, the latest first.
    const TBoardSettingsFolders folders{folder.path() + QLatin1Char('/'),
                                        folder.path() + QLatin1Char('/'), QString()};
    const std::unique_ptr<TTextBoardSettings> saved = LoadTextBoardSettingsFile(folders);
    QStringList styleFaces = saved->FontHistory.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(styleFaces.size(), 2);
    EXPECT_EQ(styleFaces.mid(0, 2), (QStringList{a, b}));
    EXPECT_EQ(styleFaces.removeDuplicates(), 0);
    EXPECT_TRUE(
        saved->Font2History.startsWith(b + QStringLiteral("\r\n") + c + QStringLiteral("\r\n")));

    // Opened again: both lists have them on top, in that order.
    delete board.data();
    ASSERT_NO_FATAL_FAILURE(Open());
    ui = JoinBoardUi(
        *board, [](QWidget*, TColor) -> std::optional<TColor> { return clBlue; }, drawDb);
    style = board->TextStyleWin->FontNameList();
    panel = ui->TextPanel().FontNameList();
    ASSERT_GE(style->HistoryCount(), 2);
    EXPECT_EQ(TMyFontComboBox::FaceOfItem(style->itemText(0)), a);
    EXPECT_EQ(TMyFontComboBox::FaceOfItem(style->itemText(1)), b);
    ASSERT_GE(panel->HistoryCount(), 2);
    EXPECT_EQ(TMyFontComboBox::FaceOfItem(panel->itemText(0)), b);
    EXPECT_EQ(TMyFontComboBox::FaceOfItem(panel->itemText(1)), c);
}

} // namespace
} // namespace orbipix
