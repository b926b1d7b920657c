/*
 * Drives TImagoProc on a caller's bitmap, on a QImage and on a view, and compares pixels, sizes,
 * captions and call counts afterwards. Operations work on whatever is attached; with AutoUndo on,
 * a copy goes to the undo stack before the change, and entry 0 is the newest. RecordingView plays
 * the view: it supplies the image, mask and background, and counts the notices it gets. The last
 * test runs a table of operations over the pixel formats of the test support. IETempFolder is
 * shared by the whole program, so tests that redirect it put it back.
 */
#include <functional>
#include <map>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/iemask.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/imagoproc.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::PixelAt;
using test::PixelBytes;
using test::RandomImage;

// A view as the processing component sees it, recording what it is asked.
class RecordingView : public TIEProcView {
public:
    explicit RecordingView(bool selections) : selections_(selections) {}
    // Calls the listeners from a copy, because a listener may call RemoveChangeListener, which
    // erases from listeners_ and would invalidate the iterator in use.
    ~RecordingView() override {
        auto listeners = listeners_;
        for (auto& [id, listener] : listeners)
            listener(true);
    }
    TIEBitmap* GetImageBitmap() override { return &image; }
    QImage* GetVclBitmap() override { return nullptr; }
    TColor Background() const override { return background; }
    void SetBackground(TColor colour) override { background = colour; }
    int32_t AddChangeListener(TChangeListener listener) override {
        // The number returned is the key just stored, since next_++ yields the old value. Numbers
        // are not reused after a removal, so a stale one can't erase a newer listener.
        listeners_[next_] = std::move(listener);
        return next_++;
    }
    void RemoveChangeListener(int32_t registration) override { listeners_.erase(registration); }
    void Update() override { ++updates; }
    void ImageChange() override { ++changes; }
    // Tells whether the view supports selections, fixed at construction; hasSelection tells
    // whether there is one now, and without it SelectionMask returns null.
    bool HasSelections() const override { return selections_; }
    TIEMask* SelectionMask() override { return hasSelection ? &mask : nullptr; }
    // The tag stands for a whole selection: LoadSelection reads back what is written here, so a
    // test can recognise a restored selection by its number.
    void SaveSelection(TStream& stream) override {
        stream.WriteBuffer(&selectionTag, sizeof selectionTag);
    }
    bool LoadSelection(TStream& stream) override {
        stream.ReadBuffer(&selectionTag, sizeof selectionTag);
        return true;
    }
    void SaveUndoRedoNotice() override { ++notices; }

    size_t Listeners() const { return listeners_.size(); }

    TIEBitmap image;
    TIEMask mask;
    bool hasSelection = false;
    TColor background = 0x00FF00;
    int32_t selectionTag = 0;
    int updates = 0, changes = 0, notices = 0;

private:
    bool selections_;
    std::map<int32_t, TChangeListener> listeners_;
    int32_t next_ = 1;
};

TEST(ImagoProcUndoTest, LimitOrderAndCaptions) {
    TIEBitmap image(4, 3, ie24RGB);
    TImagoProc proc;
    proc.AttachIEBitmap(&image);
    proc.AutoUndo = true;
    proc.SetUndoLimit(0);
    EXPECT_EQ(proc.UndoLimit(), 1);
    proc.Negative();
    proc.Flip(0);
    ASSERT_EQ(proc.UndoCount(), 1); // limit 1: the newest replaces the only entry
    EXPECT_EQ(proc.GetUndoCaption(0), QStringLiteral("Flip"));

    proc.ClearAllUndo();
    proc.SetUndoLimit(10);
    std::vector<std::vector<uint8_t>> states;
    for (int i = 0; i < 11; ++i) {
        // states[i] is the image before turn i, which is also what AutoUndo copies. Once the first
        // save is dropped, entry k matches states[10 - k], so UndoAt(9) below gives states[1].
        states.push_back(PixelBytes(image));
        proc.Rotate(i % 2 == 0 ? 90 : 10.5);
    }
    ASSERT_EQ(proc.UndoCount(), 10); // the eleventh save dropped the oldest
    EXPECT_EQ(proc.GetUndoCaption(0), QStringLiteral("Rotate 90"));
    EXPECT_EQ(proc.GetUndoCaption(1), QStringLiteral("Rotate 10.5"));
    EXPECT_EQ(proc.GetUndoCaption(10), QString());
    EXPECT_EQ(proc.GetUndoCaption(-1), QString());
    // Undo does not pop: twice restores the same entry.
    proc.Undo();
    EXPECT_EQ(PixelBytes(image), states[10]);
    proc.Undo();
    EXPECT_EQ(PixelBytes(image), states[10]);
    EXPECT_EQ(proc.UndoCount(), 10);
    proc.UndoAt(9);
    EXPECT_EQ(PixelBytes(image), states[1]);
    const auto before = PixelBytes(image);
    proc.UndoAt(10); // out of range: nothing
    EXPECT_EQ(PixelBytes(image), before);
    proc.SetUndoCaption(0, QStringLiteral("renamed"));
    EXPECT_EQ(proc.GetUndoCaption(0), QStringLiteral("renamed"));
    proc.DiscardLastUndo();
    EXPECT_EQ(proc.UndoCount(), 9);
}

TEST(ImagoProcUndoTest, SmallImagesSaveNothingButStillChange) {
    TIEBitmap image(1, 500, ie8g);
    TImagoProc proc;
    proc.AttachIEBitmap(&image);
    proc.AutoUndo = true;
    proc.Negative();
    EXPECT_EQ(proc.UndoCount(), 0);
    EXPECT_EQ(image.Row<uint8_t>(0)[0], 255);
}

TEST(ImagoProcUndoTest, RedoAndClearRedoOnSave) {
    TIEBitmap image(3, 3, ie8g);
    TImagoProc proc;
    proc.AttachIEBitmap(&image);
    proc.AutoUndo = true;
    proc.ClearRedoOnSaveUndo = true;
    proc.Negative(); // undo: black
    // The viewer's Undo: a redo copy captioned as the newest undo, Undo, discard.
    proc.SaveRedoCaptioned(proc.GetUndoCaption(0));
    // The redo copy has to be taken before this call: afterwards the image is black again, and
    // Redo would bring back 0 instead of 255.
    proc.Undo();
    proc.DiscardLastUndo();
    EXPECT_EQ(image.Row<uint8_t>(0)[0], 0);
    ASSERT_EQ(proc.RedoCount(), 1);
    EXPECT_EQ(proc.GetRedoCaption(0), QStringLiteral("Negative"));
    proc.Redo();
    EXPECT_EQ(image.Row<uint8_t>(0)[0], 255);
    proc.Negative(); // a new undo entry empties the redo stack
    EXPECT_EQ(proc.RedoCount(), 0);
}

TEST(ImagoProcUndoTest, EntriesLiveInUnnamedTemporaryFilesUntilTheComponentGoes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString savedFolder = IETempFolder;
    IETempFolder = folder.path();
    // Counts this process's open descriptors through /proc, so the test needs Linux. A file
    // without a name can't be seen in its folder, but its descriptor can. Two counts are compared
    // with each other, so constant extra entries in the listing cancel out.
    auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto before = openFiles();
    {
        TIEBitmap image(64, 64, ie24RGB);
        TImagoProc proc;
        proc.AttachIEBitmap(&image);
        proc.AutoUndo = true;
        proc.SetUndoLimit(3);
        // Five saves under a limit of 3 drop two entries, and their files must be closed with
        // them: before + 3 below, not before + 5.
        for (int i = 0; i < 5; ++i)
            proc.Negative();
        ASSERT_EQ(proc.UndoCount(), 3);
        EXPECT_EQ(proc.UndoImage(0)->Location(), ieFile);
        EXPECT_FALSE(proc.UndoImage(0)->RowsStay()); // paged from the file, not memory
        // Nothing visible in the folder: the files have no names.
        EXPECT_TRUE(
            QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        EXPECT_EQ(openFiles(), before + 3);
        // Entry 2 was copied before the third Negative, when the image was black. After five it is
        // white, so the comparison shows a real restore.
        proc.UndoAt(2);
        EXPECT_EQ(PixelBytes(image), PixelBytes(*proc.UndoImage(2)));
    }
    EXPECT_EQ(openFiles(), before);
    IETempFolder = savedFolder;
}

TEST(ImagoProcUndoTest, UnusableTemporaryFolderStillKeepsTheCopy) {
    const QString savedFolder = IETempFolder;
    // No file can be created in a folder that doesn't exist, yet Negative must still leave an
    // entry that Undo can restore.
    IETempFolder = QStringLiteral("/nonexistent/folder");
    auto image = RandomImage(8, 8, ie24RGB, 1);
    const auto before = PixelBytes(*image);
    TImagoProc proc;
    proc.AttachIEBitmap(image.get());
    proc.AutoUndo = true;
    proc.Negative();
    proc.Undo();
    EXPECT_EQ(PixelBytes(*image), before);
    IETempFolder = savedFolder;
}

TEST(ImagoProcViewTest, AttachmentListenerAndNotices) {
    RecordingView view(true);
    view.image.Allocate(5, 5, ie24RGB);
    TImagoProc proc;
    proc.SetAttachedImago(&view);
    EXPECT_EQ(proc.WorkBitmap(), &view.image);
    EXPECT_EQ(view.Listeners(), 1u);
    // While a view is attached, the background is read from and written to the view. That is why
    // the component's own colour is still 0 after the detachment below, and not 0x123456.
    EXPECT_EQ(proc.Background(), 0x00FF00u);
    proc.SetBackground(0x123456);
    EXPECT_EQ(view.background, 0x123456u);
    proc.AutoUndo = true;
    proc.Negative();
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.changes, 1);
    EXPECT_EQ(view.notices, 1);
    // Attaching nil keeps the view; attaching a bitmap detaches it.
    proc.AttachIEBitmap(nullptr);
    EXPECT_EQ(proc.AttachedImago(), &view);
    TIEBitmap other(2, 2, ie8g);
    proc.AttachIEBitmap(&other);
    EXPECT_EQ(proc.AttachedImago(), nullptr);
    EXPECT_EQ(view.Listeners(), 0u);
    EXPECT_EQ(proc.Background(), 0u);
}

TEST(ImagoProcViewTest, DestroyedViewIsForgotten) {
    // Declared outside the block so that it outlives the view. The view's destructor calls the
    // registered listener, and that call has to clear the attachment.
    TImagoProc proc;
    {
        RecordingView view(false);
        view.image.Allocate(3, 3, ie8g);
        proc.SetAttachedImago(&view);
    }
    EXPECT_EQ(proc.AttachedImago(), nullptr);
    ASSERT_NE(proc.WorkBitmap(), nullptr);
    proc.Negative(); // works on its own (empty) image without touching the old view
}

TEST(ImagoProcViewTest, SelectionAwareOperationsAndSelectionUndo) {
    RecordingView view(true);
    view.image.Allocate(6, 4, ie24RGB);
    view.mask.AllocateBits(6, 4, 1);
    // The two selected pixels span a box from (1, 1) to (3, 2). Pixel (2, 1) is inside it but
    // unselected, which tells work by mask from work by box.
    view.mask.SetPixel(1, 1, 1);
    view.mask.SetPixel(3, 2, 1);
    view.mask.SyncRect();
    view.hasSelection = true;
    TImagoProc proc;
    proc.SetAttachedImago(&view);
    proc.Negative();
    EXPECT_EQ(view.image.Row<TRGB>(1)[1], (TRGB{255, 255, 255}));
    EXPECT_EQ(view.image.Row<TRGB>(2)[3], (TRGB{255, 255, 255}));
    EXPECT_EQ(view.image.Row<TRGB>(1)[2], (TRGB{0, 0, 0})); // inside the box, not selected
    EXPECT_EQ(view.image.Row<TRGB>(0)[0], (TRGB{0, 0, 0}));

    // An empty mask: the whole image.
    view.mask.Empty();
    // SelectionMask still returns a mask here, so a null check alone doesn't decide whether there
    // is a selection; a mask with no pixels has to count as none.
    proc.Negative();
    EXPECT_EQ(view.image.Row<TRGB>(0)[0], (TRGB{255, 255, 255}));

    view.selectionTag = 7;
    // The entry carries the selection as well: tag 7 goes out through SaveSelection, and Undo
    // brings it back through LoadSelection over the 9.
    proc.SaveUndo(2);
    view.selectionTag = 9;
    proc.Undo();
    EXPECT_EQ(view.selectionTag, 7);

    // CropSel to the selection's box, unselected pixels as Background.
    view.mask.SetPixel(1, 1, 1);
    view.mask.SetPixel(3, 2, 1);
    view.mask.SyncRect();
    view.background = 0x0000FF;
    // Columns 1 to 3 and rows 1 to 2 give 3 x 2. New pixel (1, 0) is old (2, 1), which is
    // unselected and so takes the background. 0x0000FF is red, and red is the last value in TRGB,
    // hence {0, 0, 255}.
    proc.CropSel();
    EXPECT_EQ(view.image.Width(), 3);
    EXPECT_EQ(view.image.Height(), 2);
    EXPECT_EQ(view.image.Row<TRGB>(0)[1], (TRGB{0, 0, 255}));
}

// Colours counted in the selection, or the whole image without one (or with an empty mask); a
// 1-bit image always has two, other formats than 24-bit none.
TEST(ImagoProcViewTest, CountImageColorsCountsTheSelection) {
    RecordingView view(true);
    view.image.Allocate(6, 4, ie24RGB);
    view.image.Fill(0x102030);
    view.image.Row<TRGB>(0)[5] = TRGB{1, 2, 3};
    view.image.Row<TRGB>(3)[0] = TRGB{4, 5, 6};
    view.mask.AllocateBits(6, 4, 1);
    TImagoProc proc;
    proc.SetAttachedImago(&view);
    EXPECT_EQ(proc.CountImageColors(), 3) << "no selection: the whole image";
    view.hasSelection = true;
    EXPECT_EQ(proc.CountImageColors(), 3) << "an empty mask: the whole image";
    // Pixel (5, 0) holds {1, 2, 3} and (2, 2) the fill colour, so two are counted; {4, 5, 6} at
    // (0, 3) lies outside the selection.
    view.mask.SetPixel(5, 0, 1);
    view.mask.SetPixel(2, 2, 1);
    view.mask.SyncRect();
    EXPECT_EQ(proc.CountImageColors(), 2) << "the selected pixels only";
    view.mask.Empty();
    view.mask.SetPixel(1, 1, 1);
    view.mask.SyncRect();
    EXPECT_EQ(proc.CountImageColors(), 1);
    EXPECT_EQ(view.image.Row<TRGB>(0)[5], (TRGB{1, 2, 3})) << "the image is only read";

    for (const TIEPixelFormat format : {ie1g, ie8g, ie16g}) {
        TIEBitmap image(5, 5, format);
        TImagoProc other;
        other.AttachIEBitmap(&image);
        EXPECT_EQ(other.CountImageColors(), format == ie1g ? 2 : 0) << int(format);
    }
}

TEST(ImagoProcGeometryTest, ResampleSizes) {
    struct Case {
        int32_t w0, h0, w, h, ew, eh;
    };
    // A side of -1 follows from the other by the old proportions, cut to a whole number: 300 high
    // gives 300 * 400 / 200 = 600 wide, and 5 wide gives 5 * 200 / 400 = 2.5, so 2 high. A side of
    // 0 keeps its old length, -5 counts as 5, and a result below 1 becomes 1, as with 1 * 10 /
    // 1000.
    const Case cases[] = {
        {400, 200, -1, 300, 600, 300}, {400, 200, 0, 100, 400, 100}, {400, 200, -5, -1, 5, 2},
        {1000, 10, 1, -1, 1, 1},       {400, 200, -1, -1, 400, 200}, // each side from the other:
                                                                     // nothing
    };
    for (const Case& c : cases) {
        for (const TIEPixelFormat format : {ie24RGB, ie8g, ie16g, ie1g}) {
            TIEBitmap image(c.w0, c.h0, format);
            TImagoProc proc;
            proc.AttachIEBitmap(&image);
            proc.Resample(c.w, c.h, rfLanczos3);
            EXPECT_EQ(image.Width(), c.ew) << c.w << "," << c.h;
            EXPECT_EQ(image.Height(), c.eh) << c.w << "," << c.h;
        }
    }
}

TEST(ImagoProcGeometryTest, ResampleKeepsGreyContent) {
    TIEBitmap image(40, 40, ie8g);
    image.Fill(200);
    TImagoProc proc;
    proc.AttachIEBitmap(&image);
    // In a flat image each result pixel is a weighted mean of equal values, so 200 stays 200 as
    // long as the filter weights add up to one. The format must stay ie8g too.
    proc.Resample(20, 20, rfLanczos3);
    ASSERT_EQ(image.PixelFormat(), ie8g);
    EXPECT_EQ(image.Row<uint8_t>(10)[10], 200);
}

TEST(ImagoProcGeometryTest, CropOutsideShowsBackgroundAndKeepsAlpha) {
    auto image = RandomImage(5, 4, ie24RGB, 3);
    image->AlphaChannel()->SetPixel8(4, 3, 9);
    TImagoProc proc;
    proc.AttachIEBitmap(image.get());
    proc.SetBackground(0x0000FF);
    const auto corner = PixelAt(*image, 4, 3);
    // Both corners belong to the rectangle: columns 3 to 6, rows 2 to 4. Old pixel (4, 3) lands on
    // (1, 1) together with its alpha of 9, while new (3, 2) is old (6, 4), beyond the 5 x 4 image,
    // and shows the background.
    proc.Crop(3, 2, 6, 4); // 4 x 3, partly outside
    ASSERT_EQ(image->Width(), 4);
    ASSERT_EQ(image->Height(), 3);
    EXPECT_EQ(PixelAt(*image, 1, 1), corner);
    EXPECT_EQ(image->Row<TRGB>(2)[3], (TRGB{0, 0, 255}));
    EXPECT_EQ(image->AlphaChannel()->GetPixel8(1, 1), 9);
    // A reversed rectangle changes nothing.
    proc.Crop(3, 3, 1, 1);
    EXPECT_EQ(image->Width(), 4);
}

TEST(ImagoProcGeometryTest, RotateFlipAndCanvas) {
    // 13 pixels don't fill whole bytes of a 1-bit row, so a turn or flip that moved whole bytes or
    // picked up the spare bits would show here.
    auto image = RandomImage(13, 7, ie1g, 5);
    TImagoProc proc;
    proc.AttachIEBitmap(image.get());
    const auto before = PixelBytes(*image);
    proc.Rotate(360);
    EXPECT_EQ(PixelBytes(*image), before);
    proc.Rotate(90);
    EXPECT_EQ(image->Width(), 7);
    proc.Rotate(-90);
    EXPECT_EQ(PixelBytes(*image), before);
    // Flip of a 13-pixel 1-bit row exchanges pixels 0 and 12, 1 and 11 ...
    proc.Flip(0);
    for (int32_t x = 0; x < 13; ++x)
        EXPECT_EQ(PixelAt(*image, x, 0)[0], before[size_t(12 - x)]);
    proc.Flip(0);
    proc.Flip(7); // not a direction
    EXPECT_EQ(PixelBytes(*image), before);

    // Other formats turn exactly by quarter turns; grey turns by any angle.
    for (const TIEPixelFormat format : test::kAllFormats) {
        auto b = RandomImage(6, 4, format, 2);
        // One marked alpha value shows the direction: a positive angle turns counter-clockwise, so
        // the top right corner (5, 0) of the 6 x 4 image lands on (0, 0) of the 4 x 6 result.
        b->AlphaChannel()->SetPixel8(5, 0, 1);
        TImagoProc p;
        p.AttachIEBitmap(b.get());
        p.Rotate(90);
        EXPECT_EQ(b->Width(), 4) << int(format);
        EXPECT_EQ(b->AlphaChannel()->Width(), 4) << int(format);
        EXPECT_EQ(b->AlphaChannel()->GetPixel8(0, 0), 1) << int(format);
    }
    auto grey = RandomImage(20, 10, ie8g, 2);
    TImagoProc p;
    p.AttachIEBitmap(grey.get());
    p.Rotate(30, true);
    EXPECT_GT(grey->Width(), 20);

    auto canvas = RandomImage(5, 5, ie24RGB, 9);
    const auto original = PixelBytes(*canvas);
    TImagoProc c;
    c.AttachIEBitmap(canvas.get());
    c.ImageResize(5, 5, 1, 1);
    EXPECT_EQ(PixelBytes(*canvas), original);
    c.ImageResize(7, 6, 0, 0, true);
    EXPECT_EQ(canvas->Width(), 7);
    EXPECT_EQ(canvas->AlphaChannel()->GetPixel8(6, 5), 0);
}

TEST(ImagoProcGeometryTest, ImpossibleSizesLeaveTheImageAlone) {
    auto image = RandomImage(6, 5, ie24RGB, 4);
    const auto before = PixelBytes(*image);
    TImagoProc proc;
    proc.AttachIEBitmap(image.get());
    // A million by a million pixels at three bytes each is 3 * 10^12 bytes, more than a 32-bit
    // size can hold. Each call has to give up before it changes the old image.
    proc.ImageResize(1000000, 1000000);
    proc.Crop(0, 0, 999999, 999999);
    proc.Resample(1000000, 1000000, rfLanczos3);
    ASSERT_EQ(image->Width(), 6);
    EXPECT_EQ(PixelBytes(*image), before);
}

TEST(ImagoProcGeometryTest, AntialiasedRotateTurnsTheAlphaChannel) {
    auto image = RandomImage(30, 20, ie24RGB, 1);
    // Opaque all over at first, so a 0 in the corner must come from the turn, which has to resize
    // this channel with the image and leave the uncovered area transparent. In the pixels, that
    // area gets the white passed to Rotate.
    image->AlphaChannel()->Fill(255);
    TImagoProc proc;
    proc.AttachIEBitmap(image.get());
    proc.Rotate(30, true, ieaaBilinear, 0xFFFFFF);
    ASSERT_EQ(image->AlphaChannel()->Width(), image->Width());
    EXPECT_EQ(image->AlphaChannel()->GetPixel8(0, 0), 0); // a corner outside the turned image
    EXPECT_EQ(image->Row<TRGB>(0)[0], (TRGB{255, 255, 255}));
}

TEST(ImagoProcProgressTest, ProgressAndAbort) {
    auto image = RandomImage(120, 90, ie24RGB, 1);
    TImagoProc proc;
    proc.AttachIEBitmap(image.get());
    int32_t calls = 0;
    proc.OnProgress = [&](void* sender, int32_t) {
        EXPECT_EQ(sender, &proc);
        ++calls;
    };
    // The result is about 120 * 0.208 + 90 * 0.978 = 113 rows high, so one report per result row
    // is enough to pass 90.
    proc.Rotate(12);
    EXPECT_GT(calls, 90);
    const auto before = PixelBytes(*image);
    const int32_t width = image->Width();
    // Setting Aborting inside the callback stops the turn under way. The result has to be built
    // apart from the attached image, because a partly written one would fail the comparison of
    // size and pixels below.
    proc.OnProgress = [&](void*, int32_t per) {
        if (per >= 20)
            proc.Aborting = true;
    };
    proc.Rotate(12);
    EXPECT_EQ(image->Width(), width);
    EXPECT_EQ(PixelBytes(*image), before);
}

TEST(ImagoProcColourTest, FormatsOutsideTheSetAreRefused) {
    auto grey = RandomImage(4, 4, ie8g, 1);
    TImagoProc proc;
    proc.AttachIEBitmap(grey.get());
    proc.AutoUndo = true;
    // The format check comes before the undo copy: a refused operation leaves the stack empty,
    // whereas ConvertToGray below passes the check and saves an entry although no pixel changes.
    proc.ConvertToBWThreshold(128); // ie24RGB only
    EXPECT_EQ(grey->PixelFormat(), ie8g);
    EXPECT_EQ(proc.UndoCount(), 0);
    // ConvertToGray accepts every format but changes only ie24RGB; the undo entry is saved.
    const auto before = PixelBytes(*grey);
    proc.ConvertToGray();
    EXPECT_EQ(PixelBytes(*grey), before);
    EXPECT_EQ(proc.UndoCount(), 1);

    auto colour = RandomImage(4, 4, ie24RGB, 1);
    proc.AttachIEBitmap(colour.get());
    proc.ConvertToBWThreshold(-1);
    EXPECT_EQ(colour->PixelFormat(), ie1g);
    EXPECT_EQ(proc.GetUndoCaption(0), QStringLiteral("ConvertToBWThreshold -1"));
}

TEST(ImagoProcColourTest, ClearAndQImage) {
    QImage picture(4, 3, QImage::Format_RGB888);
    picture.fill(Qt::black);
    TImagoProc proc;
    // The component works on the caller's own QImage and has to carry size changes back into it:
    // after the quarter turn, picture itself is 3 x 4.
    proc.AttachVclBitmap(&picture);
    proc.SetBackground(0x0000FF); // red
    proc.Clear();
    EXPECT_EQ(picture.pixelColor(2, 1), QColor(Qt::red));
    proc.Rotate(90);
    EXPECT_EQ(picture.width(), 3);
    EXPECT_EQ(picture.height(), 4);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Every operation on every pixel format, in memory and paged from a file: each either changes the
// image as its formats allow or leaves it exactly as it was, and none fails under the sanitizers.
TEST(ImagoProcFormatsTest, EveryOperationOnEveryFormat) {
    struct Op {
        const char* name;
        std::function<void(TImagoProc&)> run;
        // Formats whose pixels the operation changes (0: all); the others stay as they were.
        TIEPixelFormatSet changes;
        // -1 asks only that the image has grown wider, without an exact size: a turn by 30 degrees
        // takes 9 columns to about 9 * 0.866 + 7 * 0.5 = 11.3.
        int32_t width, height; // the expected size, 0 = unchanged
    };
    const TIEPixelFormatSet colourAndBits = IEFormatBit(ie24RGB) | IEFormatBit(ie1g);
    // Turns by 30 degrees change ie24RGB, ie1g, ie8g and ie8p and must leave the remaining formats
    // untouched. Resample(5, -1) gets its height from the proportions: 5 * 7 / 9 = 3.9, cut to 3.
    const Op ops[] = {
        {"Flip 0", [](TImagoProc& p) { p.Flip(0); }, 0, 0, 0},
        {"Flip 1", [](TImagoProc& p) { p.Flip(1); }, 0, 0, 0},
        {"Rotate 90", [](TImagoProc& p) { p.Rotate(90); }, 0, 7, 9},
        {"Rotate 180", [](TImagoProc& p) { p.Rotate(180); }, 0, 0, 0},
        {"Rotate 30", [](TImagoProc& p) { p.Rotate(30, true); },
         colourAndBits | IEFormatBit(ie8g) | IEFormatBit(ie8p), -1, -1},
        {"Rotate 30 bicubic", [](TImagoProc& p) { p.Rotate(30, true, 2); },
         colourAndBits | IEFormatBit(ie8g) | IEFormatBit(ie8p), -1, -1},
        {"Crop", [](TImagoProc& p) { p.Crop(1, 1, 4, 3); }, 0, 4, 3},
        {"ImageResize", [](TImagoProc& p) { p.ImageResize(12, 3, 1, 2); }, 0, 12, 3},
        {"Resample", [](TImagoProc& p) { p.Resample(5, -1, rfLanczos3); }, 0, 5, 3},
        {"Resample nearest", [](TImagoProc& p) { p.Resample(18, 14, rfNone); }, 0, 18, 14},
        {"ConvertToGray", [](TImagoProc& p) { p.ConvertToGray(); }, IEFormatBit(ie24RGB), 0, 0},
        {"Negative", [](TImagoProc& p) { p.Negative(); }, 0, 0, 0},
        {"ConvertToBWThreshold", [](TImagoProc& p) { p.ConvertToBWThreshold(-2); },
         IEFormatBit(ie24RGB), 0, 0},
        {"Clear", [](TImagoProc& p) { p.Clear(); }, 0, 0, 0},
    };
    for (const TIEPixelFormat format : test::kAllFormats)
        for (const int64_t threshold : {int64_t(-1), int64_t(0)})
            for (const Op& op : ops) {
                SCOPED_TRACE(testing::Message() << op.name << " on format " << int(format)
                                                << " threshold " << threshold);
                // Image and component are made anew for each combination, so no operation starts
                // from the result of another.
                auto image = RandomImage(9, 7, format, 77, threshold);
                image->AlphaChannel()->Fill(255);
                const auto before = PixelBytes(*image);
                TImagoProc proc;
                proc.AttachIEBitmap(image.get());
                proc.SetBackground(0x336699);
                op.run(proc);
                ASSERT_FALSE(image->IsEmpty());
                // A set of 0 means all formats; otherwise the format's own bit decides.
                // ConvertToGray has just the bit of ie24RGB, so on ie8g the test yields false and
                // the image must equal the bytes taken before.
                const bool changes = op.changes == 0 || (op.changes & IEFormatBit(format)) != 0;
                if (!changes) {
                    EXPECT_EQ(image->Width(), 9);
                    EXPECT_EQ(PixelBytes(*image), before);
                    continue;
                }
                if (op.width > 0) {
                    EXPECT_EQ(image->Width(), op.width);
                    EXPECT_EQ(image->Height(), op.height);
                } else if (op.width < 0) {
                    EXPECT_GT(image->Width(), 9);
                }
                // An operation may drop the alpha channel, but one that remains must have the size
                // of the image, or the two would no longer match pixel by pixel.
                if (image->HasAlphaChannel()) {
                    EXPECT_EQ(image->AlphaChannel()->Width(), image->Width());
                    EXPECT_EQ(image->AlphaChannel()->Height(), image->Height());
                }
            }
}

} // namespace
} // namespace orbipix
