// The image save dialog driven offscreen: the options summary and button, options kept on OK and
// put back on Cancel, the typed name completed and trimmed, the overwrite question (No keeps the
// dialog open), the check box, and the summary texts.
#include <atomic>
#include <memory>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/widgets/widemessagedialog.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "support/filedialogdriver.h"
#include "support/messageboxdriver.h"
#include "ui/filedialogs/filedialoghelpers.h"
#include "ui/savedialog/imagesavedialog.h"

namespace orbipix {
namespace {

// Runs TFileSaveDialog over a 20 x 10 bitmap and a temporary folder that already holds old.jpg.
// The dialog tests queue their input with DriveNextFileDialog before calling ExecuteSave, since
// the queued callback works the dialog while that call is still running. Afterwards they read the
// chosen name from the dialog and the options from the parameters of io_, which outlive each
// dialog. The last two tests open no dialog: they call SaveOptionsSummary and
// SaveFormatOfExtension directly and change process-wide format state that they must put back.
class SaveDialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path();
        // A one-byte file is enough: it only has to exist for the name "old" to raise the
        // overwrite question.
        QFile old(folder_ + QStringLiteral("/old.jpg"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("x");
        image_ = std::make_unique<TIEBitmap>(20, 10, ie24RGB);
        io_ = TImagoIO::CreateForBitmap(image_.get());
        // 90 is the starting value that the summary test and the Cancel test compare against.
        io_->IOParams().JPEG_Quality = 90;
    }
    // Each call builds a new dialog on the same io_, so options confirmed in one run are still
    // there in the next. JPEG is the first type added, which is why a name without an extension
    // ends in .jpg.
    std::unique_ptr<TFileSaveDialog> Dialog() {
        auto d = std::make_unique<TFileSaveDialog>();
        d->AddFileType(QStringLiteral("JPEG Format (*.jpg;*.jpeg)"), "*.jpg;*.jpeg;*.jfif");
        d->AddFileType(QStringLiteral("PNG Format (*.png)"), "*.png");
        d->SetAttachedImagoIO(io_.get());
        d->ShowAdvanced = true;
        d->SetOptions({fdoOverWritePrompt, fdoNoChangeDir});
        SetVistaSaveDialogFileName(*d, folder_ + QStringLiteral("/photo.jpg"));
        return d;
    }
    // Members are destroyed in reverse order: io_ goes before the bitmap it was created for, and
    // the folder is removed last.
    QTemporaryDir dir_;
    QString folder_;
    std::unique_ptr<TIEBitmap> image_;
    std::unique_ptr<TImagoIO> io_;
};

TEST_F(SaveDialogRun, OptionsSummaryNameCompletionOverwriteQuestionAndCheckBox) {
    auto d = Dialog();
    d->AddCheckBox(QStringLiteral("Update file timestamp"), true);
    int optionsShown = 0;
    d->RunOptionsWindow = [&](TIOParamsVals& p, TIEBitmap* image, uint16_t pages, QWidget*) {
        ++optionsShown;
        EXPECT_EQ(image, image_.get());
        EXPECT_EQ(pages, ppJPEG);
        p.JPEG_Quality = 55;
        return true;
    };
    QString summaryBefore, summaryAfter;
    int asked = 0;
    test::DriveNextFileDialog(QStringLiteral("old"), [&](QFileDialog*) {
        summaryBefore = d->SummaryLabel()->text();
        d->OptionsButton()->click();
        summaryAfter = d->SummaryLabel()->text();
        d->CheckBox1()->click();
        // Queued before the callback returns, because the question appears only once the typed
        // name is being accepted.
        test::AnswerNextMessage(QStringLiteral("No"), &asked);
        return true;
    });
    // "old" becomes old.jpg, which exists: No keeps the dialog, and a name with blanks follows.
    QTimer::singleShot(0, [&] {
        // The zero timer fires inside the event loop that ExecuteSave runs, so this second driver
        // is set up after the first. Its callback looks at asked, tying the second name to an
        // answered question.
        test::DriveNextFileDialog(QStringLiteral("  new"),
                                  [&](QFileDialog*) { return asked == 1; });
    });
    ASSERT_TRUE(d->ExecuteSave(nullptr));
    // The label ends in two blanks that SaveOptionsSummary itself does not return.
    EXPECT_EQ(summaryBefore, QStringLiteral("JPEG: Quality = 90  "));
    EXPECT_EQ(summaryAfter, QStringLiteral("JPEG: Quality = 55  "));
    EXPECT_EQ(optionsShown, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d->GetLongFileName().toStdString(),
              (folder_ + QStringLiteral("/new.jpg")).toStdString());
    // Starts as true so that a call leaving it untouched would fail: the box was added checked and
    // clicked once.
    bool checked = true;
    d->GetCheckBoxState(checked);
    EXPECT_FALSE(checked);
    EXPECT_EQ(io_->IOParams().JPEG_Quality, 55);
    EXPECT_EQ(io_->IOParams().FileType, ioJPEG);
}

TEST_F(SaveDialogRun, CancelPutsTheOptionsBack) {
    auto d = Dialog();
    // The options window itself is confirmed with 12, so only cancelling the dialog around it can
    // bring back 90.
    d->RunOptionsWindow = [](TIOParamsVals& p, TIEBitmap*, uint16_t, QWidget*) {
        p.JPEG_Quality = 12;
        return true;
    };
    test::DriveNextFileDialog(QString(), [&](QFileDialog*) {
        d->OptionsButton()->click();
        return true;
    });
    EXPECT_FALSE(d->ExecuteSave(nullptr));
    EXPECT_EQ(io_->IOParams().JPEG_Quality, 90);
}

TEST_F(SaveDialogRun, TypedNamesAreCompletedByTheChosenType) {
    // An unknown extension counts as part of the name, so photo.xyz gains .jpg, while a known one
    // overrides the first type. The last case follows the PNG one on the same io_, showing that
    // the earlier type does not carry over.
    struct {
        const char* typed;
        const char* saved;
        int32_t kind;
    } cases[] = {
        {"photo.xyz", "photo.xyz.jpg", ioJPEG},
        {"photo.png", "photo.png", ioPNG},
        {"pic", "pic.jpg", ioJPEG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto d = Dialog();
        test::DriveNextFileDialog(QString::fromLatin1(c.typed));
        ASSERT_TRUE(d->ExecuteSave(nullptr));
        EXPECT_EQ(d->GetLongFileName(), folder_ + QLatin1Char('/') + QLatin1String(c.saved));
        EXPECT_EQ(io_->IOParams().FileType, c.kind);
    }
}

// A PDF has no save options; its page set-up window is behind the Options button when the
// parameters ask for it.
TEST_F(SaveDialogRun, APdfOffersItsPageSetUpWhenAsked) {
    // The order matters: the second pass writes page size 1 into the shared parameters, so running
    // it first would break the expected 2 of the pass without the set-up.
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        auto d = std::make_unique<TFileSaveDialog>();
        d->AddFileType(QStringLiteral("Adobe PDF Format (*.pdf)"), "*.pdf");
        d->SetAttachedImagoIO(io_.get());
        d->ShowAdvanced = true;
        SetVistaSaveDialogFileName(*d, folder_ + QStringLiteral("/doc.pdf"));
        io_->IOParams().PDF_Tolvex_AdvancedOptions = offered;
        int setups = 0, options = 0;
        d->RunPdfSetupWindow = [&](TIOParamsVals& p, TIEBitmap* image, QWidget*) {
            ++setups;
            EXPECT_EQ(image, image_.get());
            p.PDF_Tolvex_PageSize = 1;
            return true;
        };
        d->RunOptionsWindow = [&](TIOParamsVals&, TIEBitmap*, uint16_t, QWidget*) {
            ++options;
            return true;
        };
        bool shown = false;
        test::DriveNextFileDialog(QStringLiteral("doc"), [&](QFileDialog*) {
            // isHidden reads the button's own state, whereas isVisible would also depend on its
            // parents being shown.
            shown = !d->OptionsButton()->isHidden();
            if (shown)
                d->OptionsButton()->click();
            return true;
        });
        ASSERT_TRUE(d->ExecuteSave(nullptr));
        EXPECT_EQ(shown, offered);
        EXPECT_EQ(setups, offered ? 1 : 0);
        EXPECT_EQ(options, 0);
        EXPECT_EQ(io_->IOParams().PDF_Tolvex_PageSize, offered ? 1 : 2);
        EXPECT_EQ(d->GetLongFileName(), folder_ + QStringLiteral("/doc.pdf"));
    }
}

// The colour text follows samples times bits: 1 x 1 gives B/W, 1 x 16 gives 65536 colours, and 4 x
// 8 gives 32-bit. A format without a summary, here PCX, gives an empty string.
TEST(SaveDialogSummary, TextsFollowTheOptions) {
    TIOParamsVals p;
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 1;
    EXPECT_EQ(SaveOptionsSummary(p, ioPNG), QStringLiteral("PNG: B/W Colors"));
    EXPECT_EQ(SaveOptionsSummary(p, ioGIF), QStringLiteral("GIF: B/W Colors"));
    p.BitsPerSample = 16;
    EXPECT_EQ(SaveOptionsSummary(p, ioTIFF), QStringLiteral("TIFF: 65536 Colors"));
    p.SamplesPerPixel = 4;
    p.BitsPerSample = 8;
    EXPECT_EQ(SaveOptionsSummary(p, ioBMP), QStringLiteral("BMP: 32-bit Colors"));
    p.JPEG_Quality = 85;
    EXPECT_EQ(SaveOptionsSummary(p, ioJPEG), QStringLiteral("JPEG: Quality = 85"));
    EXPECT_EQ(SaveOptionsSummary(p, ioPCX), QString());
}

// The page and the limit a save offers are the row's, once the writer's run-time library is
// bound: WebP's as any other format's.
TEST(SaveDialogFormat, PageAndLimitComeFromTheRowOnceItsWriterIsKnown) {
    std::atomic<bool> bound{false};
    TIOFormatEntry row;
    row.FileType = ioPlugins + 11;
    row.Extensions = QStringLiteral("ZZW");
    row.DialogPages = ppPNG;
    row.MaxSide = 40;
    // The row holds a pointer to this local flag, so it must be unregistered before the test
    // returns. Setting the flag later changes the lookup without registering again.
    row.WriterLibrary = &bound;
    RegisterFileFormat(row);
    const TChosenFormat unknown = SaveFormatOfExtension(QStringLiteral(".zzw"));
    EXPECT_EQ(unknown.Kind, ioPlugins + 11);
    EXPECT_EQ(unknown.Pages, 0);
    // While the writer is unbound the limit of 40 is not applied, so 41 x 41 still fits.
    EXPECT_TRUE(unknown.Fits(41, 41));
    bound = true;
    const TChosenFormat known = SaveFormatOfExtension(QStringLiteral("ZZW"));
    EXPECT_EQ(known.Pages, ppPNG);
    EXPECT_TRUE(known.Fits(40, 40));
    // The limit is inclusive and applies to each side: 40 x 40 fits, but one side of 41 is enough
    // to fail.
    EXPECT_FALSE(known.Fits(40, 41));
    UnregisterFileFormat(ioPlugins + 11);

    // This flag is global, so its value is kept and restored after the loop. The checks inside are
    // EXPECTs, which do not return early and skip the restore.
    const bool webpBound = WebPLibraryLoaded;
    for (const bool loaded : {false, true}) {
        WebPLibraryLoaded = loaded;
        const TChosenFormat webp = SaveFormatOfExtension(QStringLiteral(".webp"));
        EXPECT_EQ(webp.Pages, loaded ? ppWEBP : 0) << loaded;
        // One pixel beyond WebP's largest side of 16383, so it is refused only when the library
        // counts as loaded.
        EXPECT_EQ(webp.Fits(16384, 1), !loaded) << loaded;
        EXPECT_EQ(SaveOptionsSummary(TIOParamsVals(), ioWEBP).isEmpty(), !loaded) << loaded;
    }
    WebPLibraryLoaded = webpBound;
}

} // namespace
} // namespace orbipix
