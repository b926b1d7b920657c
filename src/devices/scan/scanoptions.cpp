/*
 * Runs the output dialog for scanned pages, in one form for saving to a folder and another for
 * e-mail. The constructor fills the controls from the settings, and the change handlers keep the
 * visible rows and the counter sample in step. OK goes from BntOKClick, which checks the input and
 * builds a TScanOutputChoice, through TakeChoice to CheckExistingFiles, which ends in accept() or
 * leaves the window open. Questions go through Ask with the rest of the work as a callback, so
 * each of these steps must be able to finish after its caller has returned. Closing the window by
 * either button writes the controls back through StoreSettings.
 */
#include "devices/scan/scanoptions.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

// Turns a list index into a JPEG quality. The table must keep the order of the texts in the
// constructor's jpeg list, because the dialog stores and passes on indexes, not qualities. An
// index out of range takes the nearest end: -1 gives 95 and 9 gives 50.
int32_t ScanJpegQuality(int32_t index) {
    static const int32_t kQualities[] = {95, 90, 85, 80, 75, 70, 50};
    return kQualities[std::clamp(index, 0, 6)];
}

// Gives the extension with its dot. PDF has no case of its own and shares the default with any
// unknown format number.
QString ScanOutputExtension(int32_t format) {
    switch (format) {
    case sfJpeg:
        return QStringLiteral(".jpg");
    case sfTiff:
        return QStringLiteral(".tif");
    case sfPng:
        return QStringLiteral(".png");
    default:
        return QStringLiteral(".pdf");
    }
}

namespace {

// The stored counter name as the box shows it: without the spaces it may start with.
QString WithoutLeadingSpace(QString name) {
    // Only the front is cut, so spaces inside or at the end of the name stay. A name made of
    // spaces alone comes out empty.
    while (!name.isEmpty() && name[0].isSpace())
        name.remove(0, 1);
    return name;
}

} // namespace

// The time is written without colons, since BntOKClick refuses a name that has one.
QString TScanOutputOptions::DateTimeBaseName() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
}

// Builds the controls, loads the stored choices into them and connects the signals last, so that
// loading does not set off the handlers. forSave picks the form of the dialog, settings may be
// null, and ask is the way questions reach the user.
TScanOutputOptions::TScanOutputOptions(TProgramSettings* settings, bool forSave, int32_t pageCount,
                                       const QString& folder, const QString& typedName, TAsk ask,
                                       QWidget* owner)
    : QDialog(owner), settings_(settings), forSave_(forSave), pageCount_(pageCount),
      ask_(std::move(ask)), typedName_(typedName) {
    setObjectName(QStringLiteral("OKPanel"));
    setWindowTitle(forSave ? QStringLiteral("Save") : QStringLiteral("Email"));
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox2"));
    auto* form = new QFormLayout(group);
    top->addWidget(group);
    auto combo = [this](const char* name, const QStringList& items) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        return c;
    };
    // The index in this list is used directly as the format number (compared with sfPdf, sfTiff
    // and so on), so the order of the items must match those constants.
    FormatList = combo("FormatList", {QStringLiteral("JPEG Format"), QStringLiteral("PDF Format"),
                                      QStringLiteral("TIFF Format"), QStringLiteral("PNG Format")});
    ChkMultiPage = new QCheckBox(QStringLiteral("Multi-Page File"), this);
    ChkMultiPage->setObjectName(QStringLiteral("ChkMultiPage"));
    ChkMultiPage->setToolTip(QStringLiteral("Save all images in a single file"));
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(FormatList);
    formatRow->addWidget(ChkMultiPage);
    form->addRow(QStringLiteral("Format:"), formatRow);
    // Shared by JPEGQList and JPEGQList2. A changed or moved entry needs the same change in
    // ScanJpegQuality.
    const QStringList jpeg = {QStringLiteral("95"), QStringLiteral("90"), QStringLiteral("85"),
                              QStringLiteral("80"), QStringLiteral("75"), QStringLiteral("70"),
                              QStringLiteral("50")};
    JPEGQList = combo("JPEGQList", jpeg);
    TIFFQList = combo("TIFFQList", {QStringLiteral("UNCOMPRESSED"), QStringLiteral("LZW"),
                                    QStringLiteral("JPEG"), QStringLiteral("G3FAX (Black/White)"),
                                    QStringLiteral("G4FAX (Black/White)"), QStringLiteral("ZIP")});
    JPEGQList2 = combo("JPEGQList2", jpeg);
    PDFQList = combo("PDFQList",
                     {QStringLiteral("100"), QStringLiteral("95"), QStringLiteral("90"),
                      QStringLiteral("85"), QStringLiteral("80"), QStringLiteral("75"),
                      QStringLiteral("70"), QStringLiteral("50"), QStringLiteral("Black / White")});
    PNGQuality = new QLabel(QStringLiteral("100"), this);
    PNGQuality->setObjectName(QStringLiteral("PNGQuality"));
    auto* qualityRow = new QHBoxLayout;
    // All the quality controls sit in one row; FormatListChange shows the ones that belong to the
    // chosen format.
    for (QWidget* w :
         std::initializer_list<QWidget*>{JPEGQList, TIFFQList, PDFQList, PNGQuality, JPEGQList2})
        qualityRow->addWidget(w);
    form->addRow(QStringLiteral("Quality:"), qualityRow);

    LocationEd = new QLineEdit(this);
    LocationEd->setObjectName(QStringLiteral("LocationEd"));
    BntBrowser = new QPushButton(QStringLiteral("..."), this);
    BntBrowser->setObjectName(QStringLiteral("BntBrowser"));
    BntBrowser->setToolTip(QStringLiteral("Select Destination Folder"));
    BntOpen = new QPushButton(QStringLiteral("O"), this);
    BntOpen->setObjectName(QStringLiteral("BntOpen"));
    BntOpen->setToolTip(QStringLiteral("Open in File Manager"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(LocationEd, 1);
    folderRow->addWidget(BntBrowser);
    folderRow->addWidget(BntOpen);
    // The label is made by hand rather than from a string in addRow, so that it can be hidden
    // together with its row.
    auto* folderLabel = new QLabel(QStringLiteral("Folder:"), this);
    form->addRow(folderLabel, folderRow);
    if (!forSave) {
        // E-mail writes into its own folder.
        folderLabel->setVisible(false);
        // The hidden LocationEd still holds the folder given to the constructor, and BntOKClick
        // reads it from there for e-mail.
        for (QWidget* w : std::initializer_list<QWidget*>{LocationEd, BntBrowser, BntOpen})
            w->setVisible(false);
    }

    FilenameEd = new QLineEdit(this);
    FilenameEd->setObjectName(QStringLiteral("FilenameEd"));
    Label11 = new QLabel(this);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setToolTip(QStringLiteral("Counter"));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(FilenameEd, 1);
    nameRow->addWidget(Label11);
    form->addRow(QStringLiteral("File Name:"), nameRow);
    ChkAddCounter = new QCheckBox(QStringLiteral("Add counter to file name"), this);
    ChkAddCounter->setObjectName(QStringLiteral("ChkAddCounter"));
    form->addRow(ChkAddCounter);

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* counter = new QFormLayout(GroupBox3);
    auto spin = [this](const char* name, int min, int max) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(min, max);
        return s;
    };
    StartEd = spin("StartEd", 0, 32767);
    IncEd = spin("IncEd", -2, 2);
    NumEd = spin("NumEd", 1, 5);
    counter->addRow(QStringLiteral("Starting counter:"), StartEd);
    counter->addRow(QStringLiteral("Increment:"), IncEd);
    counter->addRow(QStringLiteral("Number of digits:"), NumEd);
    ChkSkip = new QCheckBox(this);
    ChkSkip->setObjectName(QStringLiteral("ChkSkip"));
    auto* skipLabel = new QLabel(QStringLiteral("Skip existing files:"), this);
    counter->addRow(skipLabel, ChkSkip);
    if (!forSave) {
        // Attachments are written into an emptied folder: nothing to skip.
        skipLabel->setVisible(false);
        ChkSkip->setVisible(false);
    }
    ChkCounter = new QCheckBox(this);
    ChkCounter->setObjectName(QStringLiteral("ChkCounter"));
    counter->addRow(QStringLiteral("Remember last counter:"), ChkCounter);
    top->addWidget(GroupBox3);

    auto* buttons = new QHBoxLayout;
    BntReset = new QPushButton(QStringLiteral("Reset"), this);
    BntReset->setObjectName(QStringLiteral("BntReset"));
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    buttons->addWidget(BntReset);
    buttons->addStretch();
    buttons->addWidget(BntOK);
    buttons->addWidget(BntCancel);
    top->addLayout(buttons);

    // The stored choices.
    TProgramSettings defaults{TSettingsEnvironment{}};
    // Without settings the values come from a temporary object, so the code below needs no null
    // checks. What is written to it is lost when the constructor ends.
    TProgramSettings& s = settings_ ? *settings_ : defaults;
    // Stored indexes are clamped to the lists, because an index outside a combo box would leave it
    // with nothing selected.
    FormatList->setCurrentIndex(std::clamp(s.ScanFormat2(), 0, 3));
    JPEGQList->setCurrentIndex(std::clamp(s.ScanJpegQ(), 0, 6));
    TIFFQList->setCurrentIndex(std::clamp(s.ScanTiffQ(), 0, 5));
    JPEGQList2->setCurrentIndex(std::clamp(s.ScanJpeg2Q(), 0, 6));
    PDFQList->setCurrentIndex(std::clamp(s.ScanPDFQ(), 0, 8));
    ChkMultiPage->setChecked(s.ScanMPage());
    StartEd->setValue(std::clamp(s.ScanStart(), 0, 32767));
    const int32_t inc = s.ScanInc();
    // A clamp would let 0 through, and an increment of 0 would give every page the same counter.
    // Both 0 and values beyond -2 .. 2 become 1.
    IncEd->setValue(inc < -2 || inc > 2 || inc == 0 ? 1 : inc);
    // A stored digit count of 0 means no counter. It is turned into the separate flag here, before
    // ChkAddCounter reads that flag below; the box itself then shows 3 digits.
    if (s.ScanNum() == 0)
        s.SetScanAddCounter2(false);
    const int32_t digits = s.ScanNum();
    NumEd->setValue(digits < 1 || digits > 5 ? 3 : digits);
    ChkSkip->setChecked(s.ScanSkip());
    ChkCounter->setChecked(s.ScanRemember());
    ChkAddCounter->setChecked(s.ScanAddCounter2());
    // The older 8-bit name moves into the wide one.
    if (s.ScanFNW().isEmpty() && !s.ScanFN().trimmed().isEmpty()) {
        // The old name is cleared after the move, so a later start does not bring it back over the
        // wide one.
        s.SetScanFNW(QString::fromLatin1(s.ScanFN()));
        s.SetScanFN({});
    }
    LocationEd->setText(folder);
    // With the counter on, the name is the stored stem that the numbers are added to. With it off,
    // it is the name typed earlier, or the current date and time if that was blank.
    if (ChkAddCounter->isChecked()) {
        FilenameEd->setText(WithoutLeadingSpace(s.ScanFNW()));
    } else {
        FilenameEd->setText(typedName_.trimmed().isEmpty() ? DateTimeBaseName() : typedName_);
    }
    GroupBox3->setVisible(ChkAddCounter->isChecked());
    // FormatListChange returns at once while loading_ is set, so the flag has to drop before this
    // first call, which sets the visible controls.
    loading_ = false;
    FormatListChange();

    connect(FormatList, &QComboBox::currentIndexChanged, this, [this] { FormatListChange(); });
    connect(TIFFQList, &QComboBox::currentIndexChanged, this, [this] { FormatListChange(); });
    connect(ChkMultiPage, &QCheckBox::toggled, this, [this] { FormatListChange(); });
    connect(StartEd, &QSpinBox::valueChanged, this, [this] { NumEdChange(); });
    connect(NumEd, &QSpinBox::valueChanged, this, [this] { NumEdChange(); });
    // The increment is never 0: a step onto it goes on to the next value.
    connect(IncEd, &QSpinBox::valueChanged, this, [this, last = IncEd->value()](int v) mutable {
        // The last value tells the direction: from 1 a step down reaches 0 and becomes -1, from -1
        // a step up becomes 1. The blocker keeps the correction from entering this handler again,
        // and last is then read from the box so that it holds the corrected value.
        if (v == 0) {
            const QSignalBlocker quiet(IncEd);
            IncEd->setValue(last > 0 ? -1 : 1);
        }
        last = IncEd->value();
    });
    connect(ChkAddCounter, &QCheckBox::toggled, this, [this] { ChkAddCounterClick(); });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(BntReset, &QPushButton::clicked, this, [this] { BntResetClick(); });
    connect(BntBrowser, &QPushButton::clicked, this, [this] {
        const QString start = LocationEd->text().trimmed();
        // BrowseFolder, when set, takes the place of the file dialog. An empty result means that
        // nothing was chosen and leaves the old folder.
        const QString chosen =
            BrowseFolder ? BrowseFolder(start)
                         : QFileDialog::getExistingDirectory(
                               this,
                               QStringLiteral("Select destination folder to store the scanned "
                                              "image(s):"),
                               start, QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty())
            return;
        // The separators are converted only for the test of the last character; the text shown
        // keeps the form in which it was chosen.
        LocationEd->setText(QDir::fromNativeSeparators(chosen).endsWith(QLatin1Char('/'))
                                ? chosen
                                : chosen + QLatin1Char('/'));
        if (QFileInfo(chosen).isDir())
            BntOK->setFocus();
    });
    connect(BntOpen, &QPushButton::clicked, this, [this] {
        const QString folder = LocationEd->text().trimmed();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        else
            Ask(QMessageBox::Information, QStringLiteral("Destination folder does not exist."),
                QMessageBox::Ok, QMessageBox::Ok);
    });
    // finished is emitted for accept() and reject() alike, so the choices are kept after Cancel
    // too. The result is already set by then, and StoreSettings relies on it.
    connect(this, &QDialog::finished, this, [this] { StoreSettings(); });
}

// Shows the controls that fit the format. It also runs when the TIFF compression changes, since
// the second JPEG quality is needed only for TIFF with JPEG (index 2). It ends with NumEdChange
// because the counter sample includes the extension.
void TScanOutputOptions::FormatListChange() {
    if (loading_)
        return;
    const int32_t f = FormatList->currentIndex();
    ChkMultiPage->setVisible(f == sfPdf || f == sfTiff);
    JPEGQList->setVisible(f == sfJpeg);
    PDFQList->setVisible(f == sfPdf);
    TIFFQList->setVisible(f == sfTiff);
    JPEGQList2->setVisible(f == sfTiff && TIFFQList->currentIndex() == 2);
    PNGQuality->setVisible(f == sfPng);
    NumEdChange();
}

// Shows how the counter will look in the file name: 7 with 3 digits and JPEG gives "007.jpg". The
// digits are a minimum width, so 12345 with 3 digits is shown in full. With the counter off the
// label is empty.
void TScanOutputOptions::NumEdChange() {
    Label11->setText(
        ChkAddCounter->isChecked() && NumEd->value() > 0
            ? QStringLiteral("%1").arg(StartEd->value(), NumEd->value(), 10, QLatin1Char('0')) +
                  ScanOutputExtension(FormatList->currentIndex())
            : QString());
}

// Swaps between two names. Ticking puts the current name aside and shows the stored stem;
// unticking brings the name back and drops what was typed meanwhile. The stem comes from the
// settings, which change only when the window closes.
void TScanOutputOptions::ChkAddCounterClick() {
    GroupBox3->setVisible(ChkAddCounter->isChecked());
    if (ChkAddCounter->isChecked()) {
        rememberedName_ = FilenameEd->text();
        FilenameEd->setText(WithoutLeadingSpace(settings_ ? settings_->ScanFNW() : QString()));
    } else {
        FilenameEd->setText(rememberedName_);
    }
    NumEdChange();
    adjustSize();
}

// Puts back PDF, multi-page, 90 for each quality list and JPEG for TIFF. The folder and the
// counter's start, increment and digits are left as they are.
void TScanOutputOptions::BntResetClick() {
    FormatList->setCurrentIndex(sfPdf);
    JPEGQList->setCurrentIndex(1);
    TIFFQList->setCurrentIndex(2);
    JPEGQList2->setCurrentIndex(1);
    PDFQList->setCurrentIndex(2);
    ChkMultiPage->setChecked(true);
    ChkSkip->setChecked(true);
    ChkCounter->setChecked(true);
    ChkAddCounter->setChecked(false);
    // Must come after the counter is unticked: that runs ChkAddCounterClick, which puts the
    // remembered name into the field and would overwrite this one.
    FilenameEd->setText(DateTimeBaseName());
    // The boxes signal only real changes, so the update is also called directly.
    FormatListChange();
    FilenameEd->setFocus();
}

// Puts a question and hands the answer to then. With ask_ set the answer may come after this
// returns, so callers put nothing that depends on it behind the call. Without ask_, then runs at
// once with unanswered, which callers choose as the answer that changes nothing: Cancel for a new
// folder, No for replacing a file.
void TScanOutputOptions::Ask(QMessageBox::Icon icon, const QString& text,
                             QMessageBox::StandardButtons buttons,
                             QMessageBox::StandardButton unanswered,
                             std::function<void(QMessageBox::StandardButton)> then) {
    if (ask_)
        ask_(this, icon, text, buttons, std::move(then));
    else if (then)
        then(unanswered);
}

// Checks the input and turns the controls into a choice. Each refusal returns before TakeChoice,
// so the window stays open and the earlier choice_ is untouched. With no pages the button does
// nothing.
void TScanOutputOptions::BntOKClick() {
    if (pageCount_ <= 0)
        return;
    auto fail = [this](const QString& text) {
        Ask(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
        FilenameEd->setFocus();
    };
    const QString typed = FilenameEd->text();
    if (typed.trimmed().isEmpty()) {
        fail(QStringLiteral("File Name cannot be empty."));
        return;
    }
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        if (typed.contains(c)) {
            fail(QStringLiteral("File name cannot contain any of the following characters: \\ / "
                                ": * ? \" < > |"));
            return;
        }
    TScanOutputChoice c;
    c.Format = FormatList->currentIndex();
    // The box keeps its tick while hidden for JPEG and PNG, so the format is checked as well.
    c.MultiPage = (c.Format == sfPdf || c.Format == sfTiff) && ChkMultiPage->isChecked();
    c.JpegQuality = ScanJpegQuality(JPEGQList->currentIndex());
    c.TiffCompression = TIFFQList->currentIndex();
    c.TiffJpegQuality = ScanJpegQuality(JPEGQList2->currentIndex());
    c.PdfQuality = PDFQList->currentIndex();
    c.RememberCounter = ChkCounter->isChecked();
    TOutputNaming& n = c.Naming;
    n.Base = OutputBaseName(
        typed, [](const QString& ext) { return FindFileFormatByExt(ext).has_value(); });
    n.AddCounter = ChkAddCounter->isChecked();
    // A bracket number is split off the name only when no counter is added; with a counter the
    // brackets stay part of the base.
    if (!n.AddCounter)
        SplitBracketNumber(n.Base, n.Bracket);
    // Checked a second time because the steps above may have taken away all that was typed.
    if (n.Base.trimmed().isEmpty()) {
        fail(QStringLiteral("File Name cannot be empty."));
        return;
    }
    n.Ext = ScanOutputExtension(c.Format);
    n.Counter = StartEd->value();
    n.Increment = IncEd->value() == 0 ? 1 : IncEd->value();
    n.Digits = NumEd->value();
    // For e-mail the hidden ChkSkip still holds the stored value, which must not take effect.
    n.Skip = forSave_ && ChkSkip->isChecked();
    if (forSave_) {
        QString folder = LocationEd->text().trimmed();
        if (folder.isEmpty() && BrowseFolder)
            folder = BrowseFolder(QString()).trimmed();
        if (folder.isEmpty())
            return;
        if (!QFileInfo(folder).isDir()) {
            // The choice, name and folder are captured by value, because the answer may arrive
            // after this method has returned. The return below keeps the flow from going on
            // without an answer.
            Ask(QMessageBox::Question,
                QStringLiteral("Destination folder \"%1\" does NOT exist.\r\n\r\nDo "
                               "you want to create it?")
                    .arg(folder),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
                [this, c, typed, folder](QMessageBox::StandardButton answer) {
                    if (answer != QMessageBox::Ok)
                        return;
                    // mkpath also creates missing parent folders. The second test makes sure that
                    // a folder is really there before the choice is taken.
                    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
                        Ask(QMessageBox::Critical,
                            QStringLiteral("Failed to create the destination folder!"),
                            QMessageBox::Ok, QMessageBox::Ok);
                        return;
                    }
                    TakeChoice(c, typed, folder);
                });
            return;
        }
        TakeChoice(c, typed, folder);
        return;
    }
    TakeChoice(c, typed, LocationEd->text());
}

// Stores the choice with its folder and starts the check for existing files. When saving, the
// folder gets a closing slash if it has none ("/data/scans" becomes "/data/scans/"), and the field
// shows the result. For e-mail it is kept as given.
void TScanOutputOptions::TakeChoice(TScanOutputChoice choice, const QString& typed,
                                    const QString& folder) {
    TOutputNaming& n = choice.Naming;
    if (forSave_) {
        n.Folder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        LocationEd->setText(n.Folder);
    } else {
        n.Folder = folder;
    }
    choice_ = choice;
    typedName_ = typed;
    // Every page starts as wanted, so answers from an earlier OK that did not end in accept() are
    // forgotten.
    marks_.assign(size_t(pageCount_), true);
    CheckExistingFiles(0);
}

// Looks for planned names that already exist, from index on, and asks about one at a time. The
// loop stops at the first hit; the callback records the answer in marks_ and calls this method
// again with the next index. If no page is left to write, the window stays open.
void TScanOutputOptions::CheckExistingFiles(int32_t index) {
    const TOutputNaming& n = choice_.Naming;
    const auto done = [this] {
        if (std::any_of(marks_.begin(), marks_.end(), [](bool b) { return b; }))
            accept();
    };
    if (n.Skip && n.AddCounter) {
        accept(); // names never collide
        return;
    }
    // A multi-page file is a single name, whatever the number of pages.
    const int32_t planned = choice_.MultiPage ? 1 : pageCount_;
    for (int32_t i = index; i < planned; ++i) {
        TOutputNaming probe = n;
        probe.Skip = false;
        // The counter moves by the increment for each page: start 10 and increment -1 give 8 for
        // the page with index 2.
        probe.Counter = n.Counter + i * n.Increment;
        const QString name =
            choice_.MultiPage ? NextOutputName(probe, 0, 1) : NextOutputName(probe, i, pageCount_);
        if (!QFileInfo::exists(name))
            continue;
        // With a single file there is nothing further to ask about, so Yes to All and Cancel are
        // not offered.
        const QMessageBox::StandardButtons buttons =
            planned == 1
                ? QMessageBox::Yes | QMessageBox::No
                : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll;
        Ask(QMessageBox::Question,
            QStringLiteral("\"%1\" already exists.\r\rDo you want to replace it?")
                .arg(QDir::toNativeSeparators(name)),
            buttons, QMessageBox::No, [this, i, done](QMessageBox::StandardButton answer) {
                // The pages still to come keep their true marks and earlier refusals stand: No for
                // the first of three pages and then Yes to All leaves false, true, true.
                if (answer == QMessageBox::YesToAll) {
                    done();
                    return;
                }
                if (answer != QMessageBox::Yes) {
                    // A multi-page file holds every page: declining it writes none.
                    if (choice_.MultiPage)
                        std::fill(marks_.begin(), marks_.end(), false);
                    else
                        marks_[size_t(i)] = false;
                    // Cancel ends the round without accept(), so the window stays open for another
                    // try.
                    if (answer == QMessageBox::Cancel)
                        return;
                }
                CheckExistingFiles(i + 1);
            });
        return;
    }
    done();
}

// Puts the next counter into the box and writes it to the settings at once, without waiting for
// StoreSettings. Values below 1 become 1 and 40000 becomes 32767, the top of the box's range.
void TScanOutputOptions::StoreCounter(int32_t next) {
    StartEd->setValue(std::clamp(std::max(1, next), 0, 32767));
    if (settings_)
        settings_->SetScanStart(StartEd->value());
}

// Copies the controls into the settings; without settings nothing is kept.
void TScanOutputOptions::StoreSettings() {
    if (!settings_)
        return;
    TProgramSettings& s = *settings_;
    s.SetScanFormat2(FormatList->currentIndex());
    s.SetScanJpegQ(JPEGQList->currentIndex());
    s.SetScanTiffQ(TIFFQList->currentIndex());
    s.SetScanJpeg2Q(JPEGQList2->currentIndex());
    s.SetScanPDFQ(PDFQList->currentIndex());
    s.SetScanMPage(ChkMultiPage->isChecked());
    s.SetScanStart(StartEd->value());
    s.SetScanInc(IncEd->value() == 0 ? 1 : IncEd->value());
    s.SetScanNum(NumEd->value());
    s.SetScanSkip(ChkSkip->isChecked());
    s.SetScanRemember(ChkCounter->isChecked());
    s.SetScanAddCounter2(ChkAddCounter->isChecked());
    // The e-mail folder must not replace the stored save folder, and an empty field does not erase
    // it.
    if (forSave_ && !LocationEd->text().trimmed().isEmpty())
        s.SetScanFolder2(LocationEd->text().trimmed());
    // The name is kept only after OK and only with the counter on; otherwise it is a name for this
    // one scan. An empty stem is stored as one space, which WithoutLeadingSpace removes again on
    // loading.
    if (result() == QDialog::Accepted && ChkAddCounter->isChecked()) {
        const QString name = WithoutLeadingSpace(FilenameEd->text());
        s.SetScanFNW(name.isEmpty() ? QStringLiteral(" ") : name);
    }
}

} // namespace orbipix
