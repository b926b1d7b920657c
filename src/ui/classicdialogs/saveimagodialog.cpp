/*
 * Runs the modal Save As window: the base dialog's chooser with a row below it for format options,
 * a summary of the current settings and two optional check boxes. Execute fills the widgets from
 * the dialog's fields, runs the window and writes the results back. In between, the typed name and
 * the chosen type decide the format, which drives the summary, the options window and the
 * parameters' FileType. Those parameters belong to the attached component and are edited in place,
 * so Execute copies them first and restores the copy on cancel.
 */
#include "ui/classicdialogs/saveimagodialog.h"

#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "common/widefiles.h"
#include "common/widgets/widemessagedialog.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "ui/savedialog/imagesavedialog.h"
#include "ui/saveoptions/iopreviews.h"

namespace orbipix {

// Shared by all save dialogs. When on, accept asks before replacing a file and Execute switches
// the chooser's own question off, so the user is not asked twice; OverwritePrompt must be on for
// either question.
bool TSaveImagoDialog::OwnOverwriteQuestion = false;

// Takes the first extension of a pattern list, dot included: in "*.jpg;*.jpeg" the dot is at 1 and
// the semicolon at 5, so four characters, ".jpg", come back. A pattern without a dot gives an
// empty string, which callers can append without effect.
QString ExtOfPattern(const QString& pattern) {
    const qsizetype dot = pattern.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const qsizetype semicolon = pattern.indexOf(QLatin1Char(';'), dot);
    return semicolon < 0 ? pattern.mid(dot) : pattern.mid(dot, semicolon - dot);
}

TSaveImagoDialog::TSaveImagoDialog(QWidget* owner)
    : TOpenImagoDialog(owner), paramsBackup_(std::make_unique<TIOParamsVals>()) {
    setObjectName(QStringLiteral("SaveImagoDialog"));
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    PreviewEnabled = false;
    PicturePanel->hide();
    // The captions show as given, without the patterns the chooser reads.
    setOption(QFileDialog::HideNameFilterDetails, true);
    // The types until the caller gives its own: every writable format of the registry.
    SetFilter(orbipix::BuildAutoFilter(true, false, QString()));
    // The component's own picture goes through its DoPreviews, with its settings and events.
    RunOptionsWindow = [this](TIOParamsVals& params, TIEBitmap* image, uint16_t pages,
                              QWidget* parent) {
        // Both addresses must match: a picture other than the component's, or other parameters,
        // takes the general window below. io_ is read at call time, so a component attached after
        // construction counts too.
        if (io_ && &params == &io_->IOParams() && image == io_->TargetBitmap())
            return io_->DoPreviews(pages, parent);
        return DoSavePreviews(params, image, pages, parent);
    };

    InfoPanel = new QWidget(this);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    auto* row = new QHBoxLayout(InfoPanel);
    row->setContentsMargins(0, 0, 0, 0);
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(0);
    KeepFileDateCheck = new QCheckBox(QStringLiteral("Update file timestamp"), InfoPanel);
    KeepFileDateCheck->setObjectName(QStringLiteral("KeepFileDateCheck"));
    AddCrToFileName = new QCheckBox(InfoPanel);
    AddCrToFileName->setObjectName(QStringLiteral("AddCrToFileName"));
    boxes->addWidget(KeepFileDateCheck);
    boxes->addWidget(AddCrToFileName);
    row->addLayout(boxes);
    row->addStretch(1);
    // The summary is a flat button: a click on it opens the options too.
    ParaPanel = new QPushButton(InfoPanel);
    ParaPanel->setObjectName(QStringLiteral("ParaPanel"));
    ParaPanel->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise. Off for both buttons, so
    // that neither becomes the one Enter presses when it gets the focus.
    ParaPanel->setAutoDefault(false);
    AdvancedButton = new QPushButton(QStringLiteral("Options..."), InfoPanel);
    AdvancedButton->setObjectName(QStringLiteral("AdvancedButton"));
    AdvancedButton->setAutoDefault(false);
    row->addWidget(ParaPanel);
    row->addWidget(AdvancedButton);
    // Under the chooser's own controls, over its full width.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(InfoPanel, grid->rowCount(), 0, 1, grid->columnCount());

    connect(AdvancedButton, &QPushButton::clicked, this, [this] { OptionsButtonClick(); });
    connect(ParaPanel, &QPushButton::clicked, this, [this] { OptionsButtonClick(); });
    // Uses clicked, which setChecked does not emit. With toggled, Execute's setting of the box
    // could replace the proposed name before the window is up.
    connect(AddCrToFileName, &QCheckBox::clicked, this, [this] { SecondNameClick(); });
    connect(this, &QFileDialog::filterSelected, this, [this] {
        // The name must change first, because GetChosenFormat prefers the name's extension to the
        // type list; the other way round the summary would describe the old extension.
        MatchNameToType();
        UpdateOptionsSummary();
    });
    // Ctrl+S presses Save; over a question of the dialog see eventFilter.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WindowShortcut);
    connect(save, &QShortcut::activated, this, [this] { accept(); });
}

bool TSaveImagoDialog::eventFilter(QObject* watched, QEvent* event) {
    // The questions are windows of their own, where the dialog's shortcut does not reach: while
    // one is up Ctrl+S presses its default button.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_S && key->modifiers() == Qt::ControlModifier)
            if (QPushButton* button = CurrentMessageDefaultButton()) {
                // Returning true swallows the key, so it does not also reach the window it was
                // meant for. With no question up the button is null and the key goes on its normal
                // way to the shortcut.
                button->click();
                return true;
            }
    }
    return TOpenImagoDialog::eventFilter(watched, event);
}

// Defaulted here, where TIOParamsVals is a complete type, as destroying paramsBackup_ requires.
TSaveImagoDialog::~TSaveImagoDialog() = default;

// Null is ignored, so this call can replace an attached component but not detach it.
void TSaveImagoDialog::SetAttachedImagoIO(TImagoIO* io) {
    if (io)
        io_ = io;
}

// Points at the component's live parameters, not at a copy; null until a component is attached,
// and callers must check for that.
TIOParamsVals* TSaveImagoDialog::Params() const {
    return io_ ? &io_->IOParams() : nullptr;
}

TIEBitmap* TSaveImagoDialog::Image() const {
    return SaveDialogPicture(image_, io_);
}

// Before the window is visible the proposed FileName stands in for the box, which lets format
// decisions work during Execute's setup. The box is found by the object name Qt gives it in its
// own, non-native chooser.
QString TSaveImagoDialog::TypedName() const {
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); edit && isVisible())
        return edit->text();
    return FileName;
}

void TSaveImagoDialog::SetTypedName(const QString& name) {
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(name);
}

// The typed extension decides first, then DefaultExt when the name has none. Only if that yields
// no known format does the chosen type's pattern decide, by its last extension: "*.jpg;*.jpeg" is
// looked up as ".jpeg".
TChosenFormat TSaveImagoDialog::GetChosenFormat() const {
    const QString name = TypedName().trimmed();
    QString ext = ExtractExtW(name);
    if (ext.isEmpty())
        ext = DefaultExt;
    TChosenFormat f = ext.isEmpty() ? TChosenFormat{} : SaveFormatOfExtension(ext);
    const QString pattern = CurrentFilterPattern();
    if (f.Pages == 0 && f.Kind == 0 && !pattern.isEmpty()) {
        const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            f = SaveFormatOfExtension(pattern.mid(dot));
    }
    return f;
}

void TSaveImagoDialog::UpdateOptionsSummary() {
    TChosenFormat f = GetChosenFormat();
    TIEBitmap* image = Image();
    // Only Pages is cleared, not Kind: for a picture too large for the format, such as one 20000
    // pixels wide with WebP, the summary text still appears but neither it nor the button can open
    // the options.
    if (image && !f.Fits(image->Width(), image->Height()))
        f.Pages = 0;
    TIOParamsVals* p = Params();
    // Writes into the component's parameters even though the user has confirmed nothing yet;
    // Execute's backup undoes it on cancel.
    if (p && f.Kind > 0)
        p->FileType = f.Kind;
    AdvancedButton->setEnabled(f.Pages != 0);
    AdvancedButton->setVisible(ShowAdvanced && f.Pages != 0);
    QString caption;
    bool enabled = false;
    if (p) {
        caption = SaveOptionsSummary(*p, f.Kind);
        enabled = !caption.isEmpty() && f.Pages != 0;
    }
    ParaPanel->setText(caption);
    ParaPanel->setEnabled(enabled);
    ParaPanel->setVisible(ShowAdvanced);
}

void TSaveImagoDialog::OptionsButtonClick() {
    TIOParamsVals* p = Params();
    const TChosenFormat f = GetChosenFormat();
    // The format is worked out anew because the name may have changed since the last summary. The
    // button's state is checked as well, since it carries the size test that this fresh format has
    // not been through.
    if (!p || f.Pages == 0 || !AdvancedButton->isEnabled())
        return;
    p->FileType = f.Kind;
    RunOptionsWindow(*p, Image(), f.Pages, this);
    UpdateOptionsSummary();
}

void TSaveImagoDialog::MatchNameToType() {
    QString name = ExtractNameW(TypedName().trimmed());
    if (name.isEmpty())
        return;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a name rather than an extension and stays: "trip.old.png" becomes
    // "trip.old.jpg" for a "*.jpg" type, while ".notes" becomes ".notes.jpg".
    if (dot > 0)
        name.truncate(dot);
    SetTypedName(name + ExtOfPattern(CurrentFilterPattern()));
}

// Swaps the whole typed name for one of the two prepared names and adds the chosen type's
// extension. Both names must be set, otherwise a click leaves the name box alone.
void TSaveImagoDialog::SecondNameClick() {
    if (NameWithout.isEmpty() || NameWith.isEmpty())
        return;
    SecondNameChecked = AddCrToFileName->isChecked();
    QString name = SecondNameChecked ? NameWith : NameWithout;
    const QString ext = ExtOfPattern(CurrentFilterPattern());
    if (ext.size() > 1 && ext.startsWith(QLatin1Char('.')))
        name += ext;
    SetTypedName(name);
}

int TSaveImagoDialog::Ask(const QString& text, int type, bool yesNo) {
    return ShowWideMessageDlg(text, TMsgDlgType(type),
                              yesNo ? MsgButtons({mbYes, mbNo}) : MsgButtons({mbOK}), 0,
                              yesNo ? mbYes : mbOK, this);
}

bool TSaveImagoDialog::CheckWebPLimit() {
    TIEBitmap* image = Image();
    if (!io_ || !image || GetChosenFormat().Fits(image->Width(), image->Height()))
        return true;
    Ask(QStringLiteral("Width or height exceeds WebP limit (16383 pixels)!\r\r"
                       "Select a different format and try again."),
        mtError, false);
    return false;
}

// Checks the name before the base class closes the window; each plain return leaves the dialog
// open for another try. An empty name skips the checks and is left to the base class.
void TSaveImagoDialog::accept() {
    try {
        if (!CheckWebPLimit())
            return;
        QString name = TypedName().trimmed();
        if (!name.isEmpty()) {
            if (!QFileInfo(name).isAbsolute())
                name = directory().absoluteFilePath(name);
            // A typed folder is opened, as the chooser does.
            if (QFileInfo(name).isDir()) {
                TOpenImagoDialog::accept();
                return;
            }
            // Completes only the local copy, so that the question below looks for the file that
            // will be written: "photo" is tested as "photo.jpg". Execute completes the final name
            // by the same rule.
            if (ExtractExtW(name).isEmpty())
                name += ExtOfPattern(CurrentFilterPattern());
            if (ExtractNameW(name).isEmpty() || !QFileInfo(ExtractPathW(name)).isDir()) {
                Ask(QStringLiteral(
                        "Failed to save file in this folder!\r\rPlease try another folder."),
                    mtError, false);
                return;
            }
            if (OwnOverwriteQuestion && OverwritePrompt) {
                const QFileInfo target(name);
                if (target.exists() && !target.isDir() &&
                    Ask(QStringLiteral("\"%1\" already exists.\r\rDo you want to replace it?")
                            .arg(ExtractNameW(name)),
                        mtWarning, true) != mrYes)
                    return;
            }
        }
        TOpenImagoDialog::accept();
    } catch (const std::exception&) {
        // The dialog stays open.
    }
}

bool TSaveImagoDialog::Execute() {
    InvalidNameFailure = false;
    ApplyFilter();
    if (!Title.isEmpty())
        setWindowTitle(Title);
    QString proposed = FileName.trimmed();
    if (!InitialDir.isEmpty())
        setDirectory(InitialDir);
    // A full path in FileName overrides InitialDir, so it is applied second; only its last part
    // goes into the name box.
    if (QFileInfo(proposed).isAbsolute()) {
        setDirectory(ExtractPathW(proposed));
        proposed = ExtractNameW(proposed);
    }
    selectFile(proposed);
    // Also clears the box when nothing is proposed, so that no name from an earlier run remains.
    SetTypedName(proposed);
    // The chooser's own question only when this dialog asks none.
    setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt || OwnOverwriteQuestion);

    AdvancedButton->setVisible(ShowAdvanced);
    ParaPanel->setVisible(ShowAdvanced);
    KeepFileDateCheck->setVisible(KeepFileDateVisible);
    KeepFileDateCheck->setChecked(KeepFileDateChecked);
    AddCrToFileName->setVisible(SecondNameBox);
    AddCrToFileName->setText(SecondNameCaption);
    AddCrToFileName->setChecked(SecondNameChecked);
    InfoPanel->setVisible(ShowAdvanced || KeepFileDateVisible || SecondNameBox);

    TIOParamsVals* p = Params();
    // Must come before UpdateOptionsSummary, which already changes FileType; a later copy would
    // not bring the original format back.
    if (p)
        paramsBackup_->Assign(*p);
    UpdateOptionsSummary();

    bool result = false;
    // Installed on the application because the questions are separate windows whose events do not
    // pass through this dialog. Exceptions from exec are caught below, so the filter is removed on
    // that path too.
    qApp->installEventFilter(this);
    running_ = true;
    try {
        result = exec() == QDialog::Accepted;
    } catch (const std::exception&) {
        // A dialog that fails is a dialog cancelled: nothing is saved and the caller knows it.
        result = false;
    }
    running_ = false;
    qApp->removeEventFilter(this);
    // The check boxes and the chosen type are kept after a cancelled run as well; only the
    // parameters are rolled back.
    KeepFileDateChecked = KeepFileDateCheck->isChecked();
    SecondNameChecked = AddCrToFileName->isChecked();
    FilterIndex = ChosenRow() + 1;
    if (result) {
        const QStringList chosen = selectedFiles();
        FileName = chosen.isEmpty() ? QString() : chosen.first();
    } else if (p) {
        p->Assign(*paramsBackup_);
    }
    // A name without an extension gets the chosen type's, after every run.
    if (!FileName.isEmpty() && ExtractExtW(FileName).isEmpty())
        FileName += ExtOfPattern(CurrentFilterPattern());
    // The final name's extension has the last word over the type list, so this comes after a
    // missing extension was added. An extension of no known format leaves FileType as the run set
    // it.
    if (result && p) {
        const TChosenFormat f = SaveFormatOfExtension(ExtractExtW(FileName));
        if (f.Kind > 0)
            p->FileType = f.Kind;
    }
    return result;
}

} // namespace orbipix
