/*
 * Runs a file dialog for saving a picture, with an options row for the chosen format, extra check
 * boxes and checks on the confirmed name. ExecuteSave picks the file type, backs up the IO
 * component's parameters and runs the dialog; FireExecute adds the extra widgets, and
 * FireTypeChange keeps the options summary in step. The option windows and the summary work on the
 * live parameters, so a cancelled or failed dialog copies the backup back. HandleFileOk completes
 * the name and may refuse it.
 */
#include "ui/savedialog/imagesavedialog.h"

#include <algorithm>
#include <exception>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include "common/widefiles.h"
#include "common/widgets/widemessagedialog.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "ui/pdfsetup/pdfoptionswin.h"
#include "ui/saveoptions/iopreviews.h"

namespace orbipix {

namespace {

// Names the colour depth of a one-sample picture: 1 bit is "B/W", 3 bits "16", 8 bits "256". Other
// cases, several samples included, read "24-bit"; so does 16 bits unless sixteen is set, as
// SaveOptionsSummary does for TIFF but not for BMP.
QString ColoursWord(int32_t samples, int32_t bits, bool sixteen) {
    if (samples == 1) {
        if (bits == 1)
            return QStringLiteral("B/W");
        if (bits >= 2 && bits <= 4)
            return QStringLiteral("16");
        if (bits >= 5 && bits <= 8)
            return QStringLiteral("256");
        if (sixteen && bits == 16)
            return QStringLiteral("65536");
    }
    return QStringLiteral("24-bit");
}

// The name part of a path cut before its last "." (a leading dot is part of the name).
QString NameWithoutExtension(const QString& path) {
    const QString name = ExtractNameW(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "scan.tar.gz" gives "scan.tar". Testing for above 0 covers both a leading dot at 0 and a
    // missing one at -1, where the whole name is kept.
    return dot > 0 ? name.left(dot) : name;
}

bool DialogFileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

// An extension with no save format gives a default-constructed result. The side limit is passed on
// only when the entry's writer is known, else it is 0.
TChosenFormat SaveFormatOfExtension(const QString& extension) {
    const auto entry = FindSaveFormatByExt(extension);
    if (!entry)
        return {};
    return {entry->OfferedPages(), entry->FileType, entry->WriterKnown() ? entry->MaxSide : 0};
}

// The text follows kind, the format chosen in the dialog, not p.FileType. An empty result makes
// UpdateOptionsSummary hide the label, as for a PDF.
QString SaveOptionsSummary(const TIOParamsVals& p, int32_t kind) {
    const auto colours = [](const QString& word) { return QStringLiteral("%1 Colors").arg(word); };
    switch (kind) {
    case ioJPEG:
        return QStringLiteral("JPEG: Quality = %1").arg(p.JPEG_Quality);
    case ioGIF: {
        static const char* const words[8] = {"B/W", "4", "8", "16", "32", "64", "128", "256"};
        // Keeps the index into the table at 0 to 7: 4 bits read "16", while 0 or 16 bits count as
        // 8 and read "256".
        const int32_t bits = p.BitsPerSample < 1 || p.BitsPerSample > 8 ? 8 : p.BitsPerSample;
        return QStringLiteral("GIF: ") + colours(QString::fromLatin1(words[bits - 1]));
    }
    case ioPNG:
        return QStringLiteral("PNG: ") +
               colours(p.SamplesPerPixel == 1
                           ? (p.BitsPerSample == 1 ? QStringLiteral("B/W") : QStringLiteral("256"))
                           : QStringLiteral("24-bit"));
    case ioWEBP:
        if (const auto row = FindFileFormatEntry(kind); !row || !row->WriterKnown())
            return {};
        return QStringLiteral("WEBP: Quality = %1%2")
            .arg(p.WEBP_Lossless ? QStringLiteral("Lossless")
                                 : QString::number(std::clamp(p.WEBP_Quality, 0, 100)),
                 p.WEBP_SharpYUV ? QStringLiteral("*") : QString());
    case ioBMP:
        if (p.SamplesPerPixel == 4 && p.BitsPerSample == 8)
            return QStringLiteral("BMP: ") + colours(QStringLiteral("32-bit"));
        return QStringLiteral("BMP: ") +
               colours(ColoursWord(p.SamplesPerPixel, p.BitsPerSample, false));
    case ioTIFF:
        return QStringLiteral("TIFF: ") +
               colours(ColoursWord(p.SamplesPerPixel, p.BitsPerSample, true));
    default:
        return {};
    }
}

TFileSaveDialog::TFileSaveDialog(QWidget* owner)
    : TCustomFileSaveDialog(owner), backup_(std::make_unique<TIOParamsVals>()) {
    // The component's own picture goes through its DoPreviews, with its settings and events.
    RunOptionsWindow = [this](TIOParamsVals& params, TIEBitmap* image, uint16_t pages,
                              QWidget* parent) {
        // Addresses are compared, not contents: DoPreviews gets neither the parameters nor the
        // picture, so it serves only when both are the component's own. Anything else goes to
        // DoSavePreviews, which is handed them.
        if (io_ && &params == &io_->IOParams() && image == io_->TargetBitmap())
            return io_->DoPreviews(pages, parent);
        return DoSavePreviews(params, image, pages, parent);
    };
    RunPdfSetupWindow = [this](TIOParamsVals& params, TIEBitmap* image, QWidget* parent) {
        if (io_ && &params == &io_->IOParams() && image == io_->TargetBitmap()) {
            io_->DoPreviews(0, parent);
            return true;
        }
        return ShowPdfPageSetup(params, image, parent);
    };
}

TFileSaveDialog::~TFileSaveDialog() = default;

void TFileSaveDialog::AddCheckBoxes(const QString& caption1, const QString& caption2, bool checked1,
                                    bool checked2, const QString& nameUnchecked,
                                    const QString& nameChecked) {
    // The wishes are just stored; FireExecute makes the widgets from them, so the call must come
    // before ExecuteSave. In additional_, 1 stands for two boxes and 7 for a single one.
    caption1_ = caption1;
    caption2_ = caption2;
    checked1_ = checked1;
    checked2_ = checked2;
    name1_ = nameUnchecked;
    name2_ = nameChecked;
    additional_ = 1;
}

void TFileSaveDialog::AddCheckBox(const QString& caption, bool checked) {
    caption1_ = caption;
    checked1_ = checked;
    caption2_.clear();
    checked2_ = false;
    name1_.clear();
    name2_.clear();
    additional_ = 7;
}

void TFileSaveDialog::GetCheckBoxStates(bool& checked1, bool& checked2) const {
    // The toggled signals keep these members up to date, so the states can still be read after the
    // dialog and its boxes are gone.
    checked1 = checked1_;
    checked2 = checked2_;
}

void TFileSaveDialog::GetCheckBoxState(bool& checked1) const {
    checked1 = checked1_;
}

TIOParamsVals* TFileSaveDialog::Params() const {
    return io_ ? &io_->IOParams() : nullptr;
}

// The first source that applies wins: the given picture, then the attached view's, then the
// component's target. An attached view settles it even if its picture is null.
TIEBitmap* SaveDialogPicture(TIEBitmap* given, TImagoIO* io) {
    if (given)
        return given;
    if (!io)
        return nullptr;
    if (TIOViewTarget* view = io->AttachedImago())
        return view->GetIEBitmap();
    return io->TargetBitmap();
}

TIEBitmap* TFileSaveDialog::Image() const {
    return SaveDialogPicture(image_, io_);
}

bool TFileSaveDialog::ExecuteSave(QWidget* ownerWindow) {
    backedUp_ = false;
    // The type of the proposed name, and its extension as the default.
    if (!FileTypes().empty()) {
        uint32_t index = 1;
        const QString ext = ExtractExtW(FileName().trimmed()).toUpper();
        if (!FileName().trimmed().isEmpty() && ext.startsWith(QLatin1Char('.'))) {
            for (size_t i = 0; i < FileTypes().size(); ++i) {
                // The added ";" closes the last mask too, so whole extensions are compared:
                // ".TIF;" is found in "*.TIF;*.TIFF;" but not in "*.TIFF;". The first matching
                // type wins, and without a match the index stays 1.
                const QString mask =
                    QString::fromLatin1(FileTypes()[i].FileMask).trimmed().toUpper() +
                    QLatin1Char(';');
                if (mask.contains(ext + QLatin1Char(';'))) {
                    index = uint32_t(i + 1);
                    break;
                }
            }
        }
        SetFileTypeIndex(index);
        const QString def =
            FirstExtensionOfMask(QString::fromLatin1(FileTypes()[size_t(index - 1)].FileMask));
        if (!def.isEmpty())
            SetDefaultExtension(def);
    }
    if (TIOParamsVals* p = Params()) {
        // From here on the dialog writes into the component's own parameters; this copy is what
        // lets a false result, from Cancel or from an exception, undo that below.
        backup_->Assign(*p);
        backedUp_ = true;
    } else {
        ShowAdvanced = false;
    }
    bool result = false;
    try {
        result = Execute(ownerWindow);
    } catch (const std::exception&) {
        // A dialog that fails is a dialog cancelled: nothing is saved and the caller knows it.
        result = false;
    }
    if (!result && backedUp_)
        Params()->Assign(*backup_);
    return result;
}

void TFileSaveDialog::FireExecute() {
    TCustomFileSaveDialog::FireExecute();
    QFileDialog* d = Dialog();
    if (!d)
        return;
    // Ctrl+S presses Save, or the default button of the question that is up.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), d);
    save->setContext(Qt::WindowShortcut);
    // accept is protected in QFileDialog, so it is called through QDialog, where it is public;
    // being virtual, it still runs the file dialog's version.
    QObject::connect(save, &QShortcut::activated, d, [d] {
        if (QPushButton* box = CurrentMessageDefaultButton())
            box->click();
        else
            static_cast<QDialog*>(d)->accept();
    });
    const bool withOptions = ShowAdvanced && io_;
    if (withOptions) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        summary_ = new QLabel;
        optionsButton_ = new QPushButton(QStringLiteral("Options..."));
        optionsButton_->setAutoDefault(false);
        layout->addWidget(summary_, 1);
        layout->addWidget(optionsButton_);
        AddExtraWidget(row);
        QObject::connect(optionsButton_, &QPushButton::clicked, d,
                         [this] { OptionsButtonClick(); });
    }
    if (additional_ == 1 || additional_ == 7) {
        box1_ = new QCheckBox(caption1_);
        box1_->setChecked(checked1_);
        AddExtraWidget(box1_);
        QObject::connect(box1_, &QCheckBox::toggled, d, [this](bool on) { checked1_ = on; });
    }
    if (additional_ == 1) {
        box2_ = new QCheckBox(caption2_);
        box2_->setChecked(checked2_);
        AddExtraWidget(box2_);
        // Connected after setChecked, so setting the first state leaves the proposed name alone.
        // On a click, a name "page.png" with the default extension ".pdf" becomes "page.pdf"; a
        // lone dot as extension is not applied.
        QObject::connect(box2_, &QCheckBox::toggled, d, [this](bool on) {
            checked2_ = on;
            // The name follows the box, with the extension of the chosen type.
            QString name = on ? name2_ : name1_;
            if (DefaultExtension().trimmed().size() > 1)
                name = ChangeExtW(name, DefaultExtension().trimmed());
            SetFileName(name);
            SetNameFieldText(ExtractNameW(name));
        });
    }
    if (withOptions)
        UpdateOptionsSummary();
}

void TFileSaveDialog::FireTypeChange() {
    TCustomFileSaveDialog::FireTypeChange();
    UpdateOptionsSummary();
}

TChosenFormat TFileSaveDialog::ChosenFormat() const {
    // The default extension comes first, as ExecuteSave sets it for the chosen type; the name's
    // own extension counts only when there is none.
    QString ext = DefaultExtension();
    if (ext.isEmpty())
        ext = ExtractExtW(FileName());
    return ext.isEmpty() ? TChosenFormat{} : SaveFormatOfExtension(ext);
}

void TFileSaveDialog::UpdateOptionsSummary() {
    TIOParamsVals* p = Params();
    if (!p || !optionsButton_ || !summary_)
        return;
    const TChosenFormat f = ChosenFormat();
    // Written only while ExecuteSave holds a backup to restore on cancel, and not for an extension
    // without a save format.
    if (backedUp_ && f.Kind > 0)
        p->FileType = f.Kind;
    // A PDF has no save options of its own; its page set-up is offered when the caller asks.
    const bool showButton = f.Pages != 0 || PdfSetupOffered(*p, f.Kind);
    const QString s = SaveOptionsSummary(*p, f.Kind);
    optionsButton_->setVisible(showButton);
    optionsButton_->setEnabled(showButton);
    if (showButton && !s.trimmed().isEmpty()) {
        summary_->setText(s + QStringLiteral("  "));
        summary_->show();
    } else {
        summary_->clear();
        summary_->hide();
    }
}

void TFileSaveDialog::OptionsButtonClick() {
    TIOParamsVals* p = Params();
    const TChosenFormat f = ChosenFormat();
    if (p && PdfSetupOffered(*p, f.Kind)) {
        p->FileType = f.Kind;
        // No summary refresh has to follow, because SaveOptionsSummary has no text for a PDF.
        RunPdfSetupWindow(*p, Image(), Dialog());
        return;
    }
    if (p && f.Pages != 0) {
        p->FileType = f.Kind;
        RunOptionsWindow(*p, Image(), f.Pages, Dialog());
    }
    UpdateOptionsSummary();
}

bool TFileSaveDialog::PdfSetupOffered(const TIOParamsVals& params, int32_t kind) const {
    return kind == ioPDF && params.PDF_Tolvex_AdvancedOptions && Image() != nullptr;
}

bool TFileSaveDialog::IsListedExtension(const QString& ext) const {
    if (FileTypes().empty())
        return true;
    const QString e = ext.trimmed().toUpper();
    // The leading dot is required because the search is for a part of the mask: a bare "PG;" would
    // match "*.JPG;".
    if (e.isEmpty() || !e.startsWith(QLatin1Char('.')))
        return false;
    for (const TFileTypeItem& t : FileTypes())
        if ((QString::fromLatin1(t.FileMask).trimmed().toUpper() + QLatin1Char(';'))
                .contains(e + QLatin1Char(';')))
            return true;
    return false;
}

bool TFileSaveDialog::CheckWebPLimit() {
    TIEBitmap* image = Image();
    if (!io_ || !image || ChosenFormat().Fits(image->Width(), image->Height()))
        return true;
    ShowWideMessageDlg(QStringLiteral("Width or height exceeds WebP limit (16383 pixels)!\r\r"
                                      "Select a different format and try again."),
                       mtError, MsgButtons({mbOK}), 0, mbOK, Dialog());
    return false;
}

bool TFileSaveDialog::HandleFileOk() {
    QFileDialog* d = Dialog();
    QString t = NameFieldText();
    const QString def = DefaultExtension().trimmed();
    // With the default ".png", "scan" becomes "scan.png", and "scan.v2", whose extension no type
    // lists, becomes "scan.v2.png". "scan.jpg" stays if a type lists ".jpg", and the file type
    // then follows the typed name. An empty name skips all this.
    if (!t.trimmed().isEmpty()) {
        if (ExtractExtW(t).isEmpty() && !def.isEmpty())
            t += def;
        if (!def.isEmpty() && !IsListedExtension(ExtractExtW(t).trimmed()))
            t += def;
        if (IsListedExtension(ExtractExtW(t).trimmed())) {
            const int32_t kind = SaveFormatOfExtension(ExtractExtW(t).trimmed()).Kind;
            if (kind > 0 && Params())
                Params()->FileType = kind;
        }
        // Blanks around the name are dropped, unless a file of that very name exists.
        const QString body = NameWithoutExtension(t);
        const QString folder = d ? d->directory().absolutePath() + QLatin1Char('/') : QString();
        // " scan .png" becomes "scan.png", unless a file " scan .png" is already in the folder, so
        // that it can still be replaced. A name of blanks alone is left as it is.
        if (body.trimmed() != body && !body.trimmed().isEmpty()) {
            const QString candidate = ExtractPathW(t) + body.trimmed() + ExtractExtW(t).trimmed();
            if (!DialogFileExists(folder + ExtractNameW(t)))
                t = candidate;
        }
        // The name field is what the user confirmed: a file still selected in the list (after
        // a refused overwrite) must not stand in for it.
        if (d)
            for (QAbstractItemView* view : d->findChildren<QAbstractItemView*>())
                if (view->selectionModel())
                    view->selectionModel()->clearSelection();
        SetNameFieldText(t);
    }
    SetFileName(t);
    // Comes before the overwrite question, so the user is not asked about replacing a file when
    // the picture does not fit the format anyway.
    if (!CheckWebPLimit())
        return false;
    if (Options().Contains(fdoOverWritePrompt) && !t.trimmed().isEmpty()) {
        // A relative name is looked up in the dialog's folder, not in the process's current one;
        // an absolute name stands as it is.
        const QString target =
            QFileInfo(t).isAbsolute()
                ? t
                : (d ? d->directory().absolutePath() : QString()) + QLatin1Char('/') + t;
        if (DialogFileExists(target)) {
            const int answer = ShowWideMessageDlg(
                QStringLiteral("\"%1\" already exists.\r\rDo you want to replace it?")
                    .arg(ExtractNameW(target)),
                mtConfirmation, MsgButtons({mbYes, mbNo}), 0, mbYes, d);
            if (answer != mrYes)
                return false;
        }
    }
    return TCustomFileSaveDialog::HandleFileOk();
}

} // namespace orbipix
