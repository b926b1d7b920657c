// The thumbnail grid on screen (offscreen platform), driven by real keys and mouse: layout,
// scrolling, selection by keys and clicks, pictures equal to the files reduced by the resampler,
// the placeholder for a broken file, visible cells loaded first, and the window answering while
// a folder loads.
#include <map>
#include <memory>
#include <set>

#include <QFileInfo>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "imaging/container/iestreams.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/thumbs/thumbreduce.h"
#include "support/thumbfixtures.h"
#include "support/workergate.h"
#include "ui/thumbgrid/imagomview.h"
#include "ui/thumbgrid/thumbgridfiller.h"

namespace orbipix {
namespace {

// 100 x 100 cells 4 pixels apart: a 524 x 330 client holds 5 columns and 3 whole rows.
struct Grid {
    explicit Grid(int32_t count, int32_t width = 524, int32_t height = 330) {
        grid.SetBorderStyle(bsNone);
        grid.SetScrollBars(ssNone);
        grid.SetGridWidth(-1);
        grid.resize(width, height);
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.AppendImages(count);
        grid.OnImageSelect = [this](void*, int32_t i) { selects.push_back(i); };
    }
    QPoint CellCentre(int32_t i) const {
        return QPoint(grid.GetImageX(i) - grid.ViewX() + 50, grid.GetImageY(i) - grid.ViewY() + 50);
    }
    std::set<int32_t> Selected() const {
        std::set<int32_t> s;
        for (int32_t k = 0; k < grid.MultiSelectedCount(); ++k)
            s.insert(grid.GetMultiSelectedImage(k));
        return s;
    }
    TImagoMView grid;
    std::vector<int32_t> selects;
};

std::set<int32_t> Range(int32_t from, int32_t to) {
    std::set<int32_t> s;
    for (int32_t i = from; i <= to; ++i)
        s.insert(i);
    return s;
}

TEST(ThumbGridLayout, CellsRowsAndHits) {
    Grid g(12);
    EXPECT_EQ(g.grid.Columns(), 5);
    EXPECT_EQ(g.grid.GetImageX(7), 4 + 2 * 104);
    EXPECT_EQ(g.grid.GetImageY(7), 4 + 104);
    EXPECT_EQ(g.grid.GetImageRow(11), 2);
    EXPECT_EQ(g.grid.GetImageCol(11), 1);
    struct Hit {
        int x, y, index;
    } hits[] = {
        {4, 4, 0},      {103, 103, 0}, {105, 50, -1}, // the gap between two cells
        {110, 110, 6},  {530, 50, -1},                // right of the last column
        {320, 300, -1},                               // row 2 holds only two items
        {110, 215, 11},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(g.grid.ImageAtPos(h.x, h.y), h.index) << h.x << "," << h.y;

    // Too narrow for a single column: every cell in row 0; GridWidth 0 never wraps either.
    g.grid.resize(100, 330);
    EXPECT_EQ(g.grid.Columns(), 0);
    EXPECT_EQ(g.grid.GetImageRow(11), 0);
    g.grid.resize(524, 330);
    g.grid.SetGridWidth(0);
    EXPECT_EQ(g.grid.GetImageRow(11), 0);
    EXPECT_EQ(g.grid.ImageAtPos(4 + 2 * 104 + 10, 10), 2);
}

TEST(ThumbGridLayout, ScrollingByWheelBarsAndLimits) {
    Grid g(60); // 12 rows: 4 + 12 x 104 = 1252 pixels high
    g.grid.SetScrollBars(ssVertical);
    const int32_t limit = g.grid.GetScrollLimits().y();
    EXPECT_EQ(limit, 1252 - g.grid.viewport()->height());
    EXPECT_TRUE(g.grid.verticalScrollBar()->isVisible());
    // A wheel turn of 0 scrolls down one row; a positive one back up.
    for (int delta : {0, 0, 120}) {
        QWheelEvent wheel(QPointF(50, 50), g.grid.mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g.grid.viewport(), &wheel);
    }
    EXPECT_EQ(g.grid.ViewY(), 104);
    g.grid.SetViewY(1000000);
    EXPECT_EQ(g.grid.ViewY(), limit);
    g.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(g.grid.ViewY(), 0);
    g.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g.grid.ViewY(), 104);
    // A grid that fits: the bar goes, or stays disabled when asked to stay.
    g.grid.Clear();
    g.grid.AppendImages(3);
    EXPECT_FALSE(g.grid.verticalScrollBar()->isVisible());
    g.grid.SetKeepScrollBarsVisible(true);
    EXPECT_TRUE(g.grid.verticalScrollBar()->isVisible());
    EXPECT_FALSE(g.grid.verticalScrollBar()->isEnabled());
}

// Key sequences from a fresh grid of 60 items (5 columns, a page of 15), the selection after
// them: current item, multi-selection and anchor.
TEST(ThumbGridKeys, SelectionPerKeySequence) {
    struct Key {
        int key;
        Qt::KeyboardModifiers mods;
    };
    const auto N = Qt::NoModifier;
    const auto S = Qt::ShiftModifier;
    const auto C = Qt::ControlModifier;
    struct Case {
        const char* name;
        bool multi;
        std::vector<Key> keys;
        int32_t current;
        std::set<int32_t> selected;
        int32_t anchor;
    } cases[] = {
        {"right from none", false, {{Qt::Key_Right, N}}, 0, {}, 0},
        {"left from none", false, {{Qt::Key_Left, N}}, 0, {}, 0},
        {"right right down",
         false,
         {{Qt::Key_Right, N}, {Qt::Key_Right, N}, {Qt::Key_Down, N}},
         6,
         {},
         6},
        {"up clamps to the first",
         false,
         {{Qt::Key_End, N}, {Qt::Key_Home, N}, {Qt::Key_Up, N}},
         0,
         {},
         0},
        {"end", false, {{Qt::Key_Right, N}, {Qt::Key_End, N}}, 59, {}, 59},
        {"page down twice, up once",
         false,
         {{Qt::Key_Home, N}, {Qt::Key_PageDown, N}, {Qt::Key_PageDown, N}, {Qt::Key_PageUp, N}},
         15,
         {},
         15},
        {"shift+left on the first does nothing",
         true,
         {{Qt::Key_Home, N}, {Qt::Key_Left, S}},
         0,
         {0},
         0},
        {"shift+end from item 3",
         true,
         {{Qt::Key_Right, N},
          {Qt::Key_Right, N},
          {Qt::Key_Right, N},
          {Qt::Key_Right, N},
          {Qt::Key_End, S}},
         59,
         Range(3, 59),
         3},
        {"shift range grows and shrinks",
         true,
         {{Qt::Key_Right, N},
          {Qt::Key_Right, N},
          {Qt::Key_Right, N},
          {Qt::Key_Right, S},
          {Qt::Key_Right, S},
          {Qt::Key_Left, S}},
         3,
         {2, 3},
         2},
        {"shift+page down", true, {{Qt::Key_Right, N}, {Qt::Key_PageDown, S}}, 15, Range(0, 15), 0},
        {"ctrl+arrow moves alone",
         true,
         {{Qt::Key_Right, N}, {Qt::Key_Right, S}, {Qt::Key_Down, C}},
         6,
         {6},
         6},
        {"shift without multi-select moves",
         false,
         {{Qt::Key_Right, N}, {Qt::Key_Right, S}, {Qt::Key_Right, S}},
         2,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(60);
        g.grid.SetEnableMultiSelect(c.multi);
        g.grid.setFocus();
        for (const Key& k : c.keys)
            QTest::keyClick(&g.grid, Qt::Key(k.key), k.mods);
        EXPECT_EQ(g.grid.SelectedImage(), c.current);
        EXPECT_EQ(g.Selected(), c.selected);
        EXPECT_EQ(g.grid.Anchor(), c.anchor);
        // The current item is wholly on screen.
        EXPECT_EQ(g.grid.ImageVisibility(c.current), 2);
    }
}

TEST(ThumbGridMouse, ClicksWithCtrlAndShift) {
    Grid g(30);
    g.grid.SetEnableMultiSelect(true);
    QWidget* vp = g.grid.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, g.CellCentre(7));
    EXPECT_EQ(g.grid.SelectedImage(), 7);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, g.CellCentre(9));
    EXPECT_EQ(g.Selected(), (std::set<int32_t>{7, 9}));
    EXPECT_EQ(g.grid.SelectedImage(), 9);
    // Shift extends from the anchor (the last plain or Ctrl click) and replaces the rest.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, g.CellCentre(12));
    EXPECT_EQ(g.Selected(), Range(9, 12));
    EXPECT_EQ(g.grid.SelectedImage(), 12);
    EXPECT_EQ(g.grid.Anchor(), 9);
    // Ctrl on a selected item that is not the anchor: out at the release, no current item.
    QTest::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, g.CellCentre(11));
    EXPECT_EQ(g.Selected(), Range(9, 12));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier, g.CellCentre(11));
    EXPECT_EQ(g.Selected(), (std::set<int32_t>{9, 10, 12}));
    EXPECT_EQ(g.grid.SelectedImage(), -1);
    // A plain click on one of them keeps all at the press and only that one at the release.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, g.CellCentre(10));
    EXPECT_EQ(g.grid.MultiSelectedCount(), 3);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, g.CellCentre(10));
    EXPECT_EQ(g.Selected(), (std::set<int32_t>{10}));
    EXPECT_EQ(g.grid.SelectedImage(), 10);
    // A click in a gap changes nothing.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(106, 50));
    EXPECT_EQ(g.grid.SelectedImage(), 10);
}

TEST(ThumbGridMouse, CtrlClickOnTheAnchorHandsCurrentToTheLastLeft) {
    Grid g(30);
    g.grid.SetEnableMultiSelect(true);
    QWidget* vp = g.grid.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, g.CellCentre(2));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, g.CellCentre(5));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, g.CellCentre(8));
    ASSERT_EQ(g.grid.Anchor(), 8);
    g.selects.clear();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, g.CellCentre(8));
    EXPECT_EQ(g.Selected(), (std::set<int32_t>{2, 5}));
    EXPECT_EQ(g.grid.SelectedImage(), 5);
    EXPECT_EQ(g.grid.Anchor(), 5);
    EXPECT_TRUE(g.selects.empty());
}

TEST(ThumbGridMouse, ShiftClickWithRegionSelectsTheBlockOfCells) {
    Grid g(30);
    g.grid.SetEnableMultiSelect(true);
    g.grid.SetMultiSelectionOptions(iemoRegion);
    QWidget* vp = g.grid.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, g.CellCentre(1));     // row 0, column 1
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, g.CellCentre(13)); // row 2, col 3
    EXPECT_EQ(g.Selected(), (std::set<int32_t>{1, 2, 3, 6, 7, 8, 11, 12, 13}));
    EXPECT_EQ(g.grid.SelectedImage(), 13);
}

// A double click as the platform delivers it: press, release, press, double click, release.
void DoubleClick(QWidget* target, QPoint at, Qt::KeyboardModifiers mods) {
    const QPointF global = target->mapToGlobal(QPointF(at));
    const std::pair<QEvent::Type, quint64> steps[] = {
        {QEvent::MouseButtonPress, 100000},   {QEvent::MouseButtonRelease, 100050},
        {QEvent::MouseButtonPress, 100150},   {QEvent::MouseButtonDblClick, 100150},
        {QEvent::MouseButtonRelease, 100200},
    };
    for (const auto& [type, time] : steps) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, held, mods);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    }
}

TEST(ThumbGridMouse, TheSecondPressOfADoubleClickAndCodeChangeNothing) {
    Grid g(30);
    g.grid.SetEnableMultiSelect(true);
    QWidget* vp = g.grid.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, g.CellCentre(3));
    // The first click adds the item; the second, being half of a double click, takes nothing
    // away.
    DoubleClick(vp, g.CellCentre(8), Qt::ControlModifier);
    EXPECT_EQ(g.Selected(), (std::set<int32_t>{3, 8}));
    g.selects.clear();
    g.grid.SetSelectedImage(20);
    EXPECT_EQ(g.grid.SelectedImage(), 20);
    EXPECT_TRUE(g.selects.empty()) << "a selection made by code fires no event";
    QTest::keyClick(&g.grid, Qt::Key_Right);
    EXPECT_EQ(g.selects, (std::vector<int32_t>{21}));
}

TEST(ThumbGridMouse, DraggingScrollsWhenAsked) {
    Grid g(60);
    g.grid.SetMouseInteract(mmiScroll);
    QWidget* vp = g.grid.viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(200, 250));
    QTest::mouseMove(vp, QPoint(200, 150));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_EQ(g.grid.ViewY(), 100);
    // The press selects nothing without mmiSelect; the release selects as a click's does.
    EXPECT_EQ(g.grid.SelectedImage(), 11);
}

// Loads a folder through the filler and waits until every picture is in.
void LoadAll(TImagoMView& grid, TThumbGridFiller& filler, const QStringList& files,
             int32_t threads) {
    filler.LoadFiles(files, threads);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (filler.Pending()) == (0); }, 120000));
    // The last delivery's repaint was posted with it.
    QCoreApplication::processEvents();
}

int MaxDifference(const QImage& shot, int x0, int y0, TIEBitmap& reference) {
    int worst = 0;
    for (int32_t y = 0; y < reference.Height(); ++y)
        for (int32_t x = 0; x < reference.Width(); ++x) {
            const QRgb p = shot.pixel(x0 + x, y0 + y);
            const TRGB r = reference.Row<TRGB>(y)[x];
            worst = std::max({worst, std::abs(qRed(p) - r.r), std::abs(qGreen(p) - r.g),
                              std::abs(qBlue(p) - r.b)});
        }
    return worst;
}

// Every thumbnail of a folder of 120 lossless pictures of four shapes, page by page, against
// the file reduced by the resampler.
TEST(ThumbGridPictures, EveryThumbnailIsTheFileReducedByTheResampler) {
    QTemporaryDir dir;
    const QStringList files =
        test::WriteFixtureFolder(dir.path(), 120, {QStringLiteral("png"), QStringLiteral("bmp")});
    ASSERT_EQ(files.size(), 120);
    Grid g(0, 524, 330);
    g.grid.SetStoreType(ietThumb);
    g.grid.SetStoreResampleFilter(rfLanczos1);
    g.grid.SetDrawResampleFilter(rfLanczos1);
    g.grid.SetSelectionWidth(0);
    g.grid.SetVisibleSelection(false);
    TThumbGridFiller filler(&g.grid);
    LoadAll(g.grid, filler, files, 3);
    ASSERT_EQ(g.grid.ImageCount(), 120);

    std::set<int32_t> checked;
    g.grid.setFocus();
    QTest::keyClick(&g.grid, Qt::Key_Home);
    for (int page = 0; page < 12 && checked.size() < 120; ++page) {
        const QImage shot =
            g.grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int32_t i = 0; i < g.grid.ImageCount(); ++i) {
            if (g.grid.ImageVisibility(i) != 2 || checked.count(i))
                continue;
            SCOPED_TRACE(files[i].toStdString());
            EXPECT_EQ(g.grid.GetImageUserState(i), 1);
            TIEBitmap decoded;
            std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&decoded);
            io->LoadFromFileDetect(files[i]);
            ASSERT_FALSE(io->AbortFlag());
            EXPECT_EQ(g.grid.GetImageOriginalWidth(i), decoded.Width());
            int32_t w = decoded.Width(), h = decoded.Height();
            IEFitSizeKeepAspect(w, h, 100, 100);
            TIEBitmap reference(w, h, ie24RGB);
            ResampleBitmap(&decoded, &reference, rfLanczos1);
            const int x0 = g.grid.GetImageX(i) - g.grid.ViewX() + (100 - w) / 2;
            const int y0 = g.grid.GetImageY(i) - g.grid.ViewY() + (100 - h) / 2;
            EXPECT_LE(MaxDifference(shot, x0, y0, reference), 2);
            checked.insert(i);
        }
        QTest::keyClick(&g.grid, Qt::Key_PageDown);
    }
    EXPECT_EQ(checked.size(), 120u);
}

TEST(ThumbGridPictures, ABrokenFileShowsTheQuestionMark) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n truncated");
    file.close();
    Grid g(0);
    g.grid.SetStoreType(ietThumb);
    TThumbGridFiller filler(&g.grid);
    LoadAll(g.grid, filler, {broken}, 1);
    const QImage shot = g.grid.viewport()->grab().toImage();
    int white = 0, blue = 0;
    for (int y = 4; y < 104; ++y)
        for (int x = 4; x < 104; ++x) {
            const QRgb p = shot.pixel(x, y);
            white += p == qRgb(255, 255, 255);
            blue += p == qRgb(0, 0, 255);
        }
    EXPECT_GT(white, 5000);
    EXPECT_GT(blue, 50);
}

// One loading thread; the view moves to the middle as the load starts: the cells shown there
// arrive before the rest.
TEST(ThumbGridLoading, TheVisibleCellsComeFirst) {
    QTemporaryDir dir;
    const QStringList files = test::WriteFixtureFolder(dir.path(), 150, {QStringLiteral("png")});
    Grid g(0);
    g.grid.SetStoreType(ietThumb);
    TThumbGridFiller filler(&g.grid);
    std::vector<int32_t> order;
    filler.OnProgress = [&](int32_t index, int32_t, int32_t) { order.push_back(index); };
    filler.LoadFiles(files, 1);
    g.grid.SetViewY(104 * 15);
    int32_t first = 0, last = 0;
    g.grid.VisibleRange(first, last);
    ASSERT_GT(first, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (filler.Pending()) == (0); }, 120000));
    ASSERT_EQ(order.size(), 150u);
    // Top items the worker took before the view moved may come first (a few, more on a
    // loaded machine); in file order the shown ones would come after 50 others.
    const int32_t shown = last - first + 1;
    for (int32_t i = first; i <= last; ++i) {
        const auto at = std::find(order.begin(), order.end(), i) - order.begin();
        EXPECT_LT(at, shown + 10) << "item " << i;
    }
}

TEST(ThumbGridLoading, TheWindowAnswersWhileAFolderLoads) {
    QTemporaryDir dir;
    const QStringList files =
        test::WriteFixtureFolder(dir.path(), 150, {QStringLiteral("png"), QStringLiteral("jpg")});
    Grid g(0);
    g.grid.SetStoreType(ietThumb);
    TThumbGridFiller filler(&g.grid);
    // Each file's read is held on its loading thread until the gate opens.
    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    QStringList names;
    for (const QString& file : files)
        names << QFileInfo(file).fileName();
    const TIEThumbShape shape = g.grid.Shape();
    filler.LoadItems(
        names,
        [files, shape, gate](int32_t index) {
            gate->Hold();
            return IELoadThumbnail(files[index], shape);
        },
        2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Holding() >= 1; }, 20000));
    // Meanwhile the window's thread is free: its timers fire and nothing has come in.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 20000));
    EXPECT_EQ(filler.Pending(), 150);
    gate->Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return filler.Pending() == 0; }, 120000));
    EXPECT_EQ(g.grid.ImageCount(), 150);
}

// Images that can be asked for again leave the store when far from the cells drawn.
TEST(ThumbGridStores, RequestedPicturesFarFromViewAreReleased) {
    Grid g(80);
    g.grid.SetStoreType(ietThumb);
    TIEBitmap picture(60, 40, ie24RGB);
    picture.Fill(90);
    int requests = 0;
    g.grid.OnImageIDRequestEx = [&](void*, int32_t, TIEBitmap*& out) {
        ++requests;
        out = &picture;
    };
    for (int32_t i = 0; i < 80; ++i)
        g.grid.SetImageID(i, i);
    g.grid.viewport()->grab(); // rows 0..3 drawn: items 0..19 requested
    EXPECT_EQ(requests, 20);
    for (int32_t i = 0; i < 80; ++i)
        g.grid.SetImageBitmap(i, &picture);
    g.grid.SetViewY(8 * 104); // first drawn cell: item 40
    g.grid.viewport()->grab();
    EXPECT_FALSE(g.grid.HasStoredImage(24));
    EXPECT_TRUE(g.grid.HasStoredImage(25));
    EXPECT_TRUE(g.grid.HasStoredImage(70));
}

// Behind the cells the background in its style and the wallpaper; each cell in its own style,
// the patterns starting at the cell's corner, plain around a picture; a handler may shrink the
// cell.
TEST(ThumbGridBackgrounds, StylesAndWallpaperBehindAndInsideTheCells) {
    Grid g(2);
    g.grid.SetStoreType(ietThumb);
    g.grid.SetEnlargeSmallImages(false);
    g.grid.SetVisibleSelection(false);
    TIEBitmap picture(50, 20, ie24RGB);
    picture.Fill(RGBColor(200, 100, 50));
    g.grid.SetImageBitmap(1, &picture); // drawn at 133, 44
    const TColor green = RGBColor(0, 128, 0);
    g.grid.SetBackground(RGBColor(0, 0, 0));
    g.grid.SetThumbnailsBackground(green);
    g.grid.SetThumbnailsBackgroundStyle(iebsChessboard);
    g.grid.SetBackgroundStyle(iebsChessboard); // squares of 16 pixels
    const auto at = [&](int x, int y) {
        return QColor(g.grid.viewport()->grab().toImage().pixel(x, y));
    };
    const QColor black(0, 0, 0), white(255, 255, 255), cell(0, 128, 0), red(255, 0, 0);
    EXPECT_EQ(at(300, 200), black);
    EXPECT_EQ(at(316, 200), white);
    EXPECT_EQ(at(4 + 1, 4 + 1), cell); // the cell's own first square
    EXPECT_EQ(at(4 + 17, 4 + 1), white);
    EXPECT_EQ(at(108 + 17, 4 + 1), cell) << "plain around the picture";
    EXPECT_EQ(at(140, 50), QColor(200, 100, 50));

    QImage wallPaper(10, 10, QImage::Format_RGB32);
    wallPaper.fill(Qt::red);
    g.grid.SetWallPaper(wallPaper);
    struct TCase {
        TIEWallPaperStyle Style;
        QColor Corner, Inside, Beside;
    } cases[] = {
        {iewoNormal, red, black, white},
        {iewoTile, red, red, red},
        {iewoStretch, red, red, red},
    };
    for (const TCase& c : cases) {
        g.grid.SetWallPaperStyle(c.Style);
        SCOPED_TRACE(int(c.Style));
        EXPECT_EQ(at(2, 2), c.Corner);
        EXPECT_EQ(at(300, 200), c.Inside);
        EXPECT_EQ(at(316, 200), c.Beside);
        EXPECT_EQ(at(4 + 1, 4 + 1), cell); // cells over the wallpaper
    }
    g.grid.SetWallPaper(QImage());
    g.grid.OnBeforeImageDrawEx = [](void*, int32_t index, int32_t, int32_t, QImage&, QRect& r) {
        if (index == 0)
            r = QRect(10, 10, 80, 80);
    };
    g.grid.Update();
    EXPECT_EQ(at(4 + 5, 4 + 5), black);
    EXPECT_EQ(at(4 + 11, 4 + 11), cell);
}

// A paint reports the items it walks, then 100; a single item reports nothing.
TEST(ThumbGridProgress, APaintReportsTheItemsItWalks) {
    Grid g(3);
    std::vector<std::pair<int32_t, int32_t>> calls;
    g.grid.OnDrawProgress = [&](void*, int32_t per, int32_t index) {
        calls.emplace_back(per, index);
    };
    g.grid.viewport()->grab();
    EXPECT_EQ(calls,
              (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {33, 1}, {66, 2}, {100, 0}}));
    calls.clear();
    g.grid.DeleteImage(2);
    g.grid.DeleteImage(1);
    g.grid.viewport()->grab();
    EXPECT_TRUE(calls.empty());
}

// A picture loaded from a stream is the picture; the load's progress is heard; a broken stream
// leaves the placeholder, and an index past the end loads nothing.
TEST(ThumbGridPictures, LoadImageExReadsAStream) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.png"));
    auto fixture = test::ThumbFixture(40, 30, 3);
    ASSERT_TRUE(test::SaveFixture(*fixture, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    Grid g(2);
    g.grid.SetStoreType(ietThumb);
    g.grid.SetEnlargeSmallImages(false);
    g.grid.SetVisibleSelection(false);
    std::vector<int32_t> progress;
    g.grid.OnIOProgress = [&](void*, int32_t per) { progress.push_back(per); };
    EXPECT_TRUE(g.grid.LoadImageEx(0, &stream, QString()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    const QImage shot = g.grid.viewport()->grab().toImage();
    EXPECT_EQ(MaxDifference(shot, 4 + 30, 4 + 35, *fixture), 0);

    TMemoryStream broken(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
    EXPECT_FALSE(g.grid.LoadImageEx(1, &broken, QString()));
    EXPECT_EQ(QColor(g.grid.viewport()->grab().toImage().pixel(110, 6)), QColor(Qt::white));
    EXPECT_FALSE(g.grid.LoadImageEx(2, &stream, QString()));
    EXPECT_EQ(g.grid.ImageCount(), 2);
}

} // namespace
} // namespace orbipix
