/*
 * Runs Qt's own file chooser with a picture preview added at its side, and builds the type filters
 * it offers. A selection or typed name goes to SelectionChanged, which has MakeOpenPreview decode
 * a reduced picture on a pool thread; the result is queued back to Shown, which fills the view and
 * the labels and then reports the change. serial_ marks the newest request so that late results
 * are dropped, and alive_ covers a dialog destroyed meanwhile. Execute sets up filter, folder and
 * name in that order, runs the dialog and copies the outcome to Files, FileName and FilterIndex.
 */
#include "ui/classicdialogs/openimagodialog.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/fastresample.h"
#include "imaging/view/imagoview.h"
#include "ui/classicdialogs/largepreview.h"

namespace orbipix {

namespace {

// One value for the whole process: the Preview button's state carries over from one dialog to the
// next.
bool previewOn = true;
bool classicDialogs = false;

QString FrameCountText(int32_t frames) {
    return frames > 1 ? QStringLiteral("   %1 frames").arg(frames) : QString();
}

TPreviewLoaderHook& HookSlot() {
    static TPreviewLoaderHook hook;
    return hook;
}

// The chooser's own text of a pair: its caption, then its patterns blank-separated (the
// caption alone shows). "*.*" is every file here, where a name needs no dot.
QString NameFilterOf(const std::pair<QString, QString>& row) {
    // Qt wants the patterns in brackets, separated by blanks: the pair "Photos" and "*.jpg;*.png"
    // becomes "Photos (*.jpg *.png)".
    QStringList patterns = row.second.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
        pattern = pattern.trimmed();
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
    }
    return row.first + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// The result is a flat list of captions and patterns separated by bars. For reading, the common
// pair and "All Files" come first, so the first registry format is row 3; for saving there are
// only the format pairs and the extra ones.
QString BuildAutoFilter(bool saveVariant, bool videoFilters, const QString& extraFilters) {
    UpdateGifFormatEntry();
    QStringList common;
    QString pairs;
    for (const TIOFormatEntry& e : FileFormatEntries()) {
        // Saving takes the formats that can be written; opening takes those that can be read, but
        // not one marked as write-only.
        if (saveVariant ? !e.CanWrite() : (!e.CanRead() || e.WriteOnly))
            continue;
        const QStringList extensions = StoredExtensions(e.Extensions);
        if (extensions.isEmpty())
            continue;
        QStringList patterns, upper;
        for (const QString& ext : extensions) {
            patterns << QStringLiteral("*.") + ext.toLower();
            upper << ext.toUpper();
        }
        // Only a format's first extension goes into the common pair.
        if (e.InternalFormat)
            common << patterns.first();
        pairs += QLatin1Char('|') + e.FullName + QStringLiteral(" (") +
                 upper.join(QLatin1Char(';')) + QStringLiteral(")|") +
                 patterns.join(QLatin1Char(';'));
    }
    // Video frames are read, never written.
    if (videoFilters && !saveVariant) {
        common << QStringLiteral("*.avi") << QStringLiteral("*.mpg") << QStringLiteral("*.wmv");
        pairs += QStringLiteral("|Video for Windows (AVI)|*.avi|Mpeg (MPEG)|*.mpeg;*.mpg"
                                "|Windows Media Video (WMV)|*.wmv");
    }
    const QString extra = extraFilters.trimmed();
    if (!extra.isEmpty()) {
        pairs += QLatin1Char('|') + extra;
        const QStringList parts = extra.split(QLatin1Char('|'));
        QStringList patterns;
        // Patterns sit at the odd places: "Raw|*.raw|Doc|*.doc" adds "*.raw;*.doc" to the common
        // pair.
        for (qsizetype i = 1; i < parts.size(); i += 2)
            patterns << parts[i];
        const QString joined = patterns.join(QLatin1Char(';')).trimmed();
        if (!joined.isEmpty())
            common << joined;
    }
    // Each pair was added with a bar in front; here nothing precedes the first one, so its bar is
    // cut off.
    if (saveVariant)
        return pairs.mid(1);
    return QStringLiteral("Common Graphic Files|") + common.join(QLatin1Char(';')) +
           QStringLiteral("|All Files|*.*") + pairs;
}

QStringList CollectFileNames(const QString& folder, const QStringList& names) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : names)
        if (!name.isEmpty())
            files << (QFileInfo(name).isAbsolute() ? name : dir.filePath(name));
    return files;
}

// Text without a quotation mark is one name, blanks included, so my photo.jpg stays whole. Once a
// mark appears, names are split: "a b.jpg" "c.jpg" gives two, and outside the marks white space
// separates names too.
QStringList TypedNames(const QString& text) {
    QStringList names;
    if (!text.contains(QLatin1Char('"'))) {
        if (!text.trimmed().isEmpty())
            names << text.trimmed();
        return names;
    }
    QString name;
    const auto flush = [&] {
        if (!name.isEmpty())
            names << name;
        name.clear();
    };
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            // Both the opening and the closing mark end the name collected so far. A missing
            // closing mark loses nothing, as the last flush takes the rest.
            flush();
            quoted = !quoted;
        } else if (!quoted && (c.isSpace() || c.category() == QChar::Other_Control)) {
            flush();
        } else {
            name += c;
        }
    }
    flush();
    return names;
}

// Returns a row counted from 1, and 1 when nothing matches. Bars before the match are counted: in
// "Common|*.jpg|All|*.*|PNG|*.png" five bars precede ".png", and 5 / 2 + 1 gives row 3.
int FilterIndexOfExt(const QString& filter, const QString& fileName) {
    QString name = fileName.toLower();
    // A bare extension such as ".jpg" loses its dot, so it has none left and falls to row 1.
    if (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return 1;
    const qsizetype at = filter.indexOf(name.mid(dot));
    if (at < 0)
        return 1;
    return int(filter.left(at).count(QLatin1Char('|'))) / 2 + 1;
}

void SetPreviewLoaderHook(TPreviewLoaderHook hook) {
    HookSlot() = std::move(hook);
}

const TPreviewLoaderHook& PreviewLoaderHook() {
    return HookSlot();
}

bool UseClassicFileDialogs() {
    return classicDialogs;
}
void SetUseClassicFileDialogs(bool on) {
    classicDialogs = on;
}

// Units change at powers of 1024: 1023 gives "1023 bytes" and 1536 gives "1.5 KB".
QString PreviewFileSize(int64_t bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < int64_t(1024) * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 2);
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

// Runs on a pool thread, so it takes plain values and uses no widget. A failure of any kind
// returns a preview without Picture, which is what Shown tests for.
TOpenPreview MakeOpenPreview(const QString& path, int32_t width, int32_t height,
                             const TPreviewLoaderHook& hook) {
    TOpenPreview preview;
    const QFileInfo info(path);
    const QString suffix = info.suffix().toUpper();
    // Archives are opened, never previewed.
    if (!info.isFile() || width <= 0 || height <= 0 || suffix == QLatin1String("ZIP") ||
        suffix == QLatin1String("RAR"))
        return preview;
    try {
        TIEBitmap full;
        TImagoIO io;
        io.AttachIEBitmap(&full);
        // The program's own loader knows PSD documents and camera RAW files better than a plain
        // read, and what no row of the registry reads.
        const std::optional<TIOFormatEntry> row = FindFileFormatByExt(suffix);
        // True for a format the registry reads directly. PSD, RAW and unknown types go to the
        // hook; without a hook they get no preview.
        const bool own = row && row->CanRead() && !row->WriteOnly && row->FileType != ioPSD &&
                         row->FileType != ioRAW;
        if (own) {
            io.LoadFromFile(path);
            if (io.AbortFlag() || full.IsEmpty())
                return preview;
        } else if (!hook || !hook(path, full, io.IOParams(), width, height) || full.IsEmpty()) {
            return preview;
        }
        if (full.PixelFormat() != ie24RGB)
            full.ConvertToPixelFormat(ie24RGB);
        // Fitted inside the preview, never enlarged.
        const double scale =
            std::min({1.0, double(width) / full.Width(), double(height) / full.Height()});
        // A 4000 x 3000 picture in a 168 x 126 box has scale 0.042 and becomes 168 x 126. The
        // lower limit of 1 matters for extreme shapes: 10000 x 10 would otherwise round to a
        // height of 0.
        const int32_t w = std::max(1, int32_t(std::lround(full.Width() * scale)));
        const int32_t h = std::max(1, int32_t(std::lround(full.Height() * scale)));
        auto small = std::make_shared<TIEBitmap>(w, h, ie24RGB);
        if (w == full.Width() && h == full.Height())
            small->Assign(&full);
        else
            FastLinearResample(&full, small.get());
        const TIOParamsVals& p = io.IOParams();
        const bool jpeg = p.FileType == ioJPEG;
        // The label gives the size of the picture in the file, not of the preview. For a JPEG the
        // original size is preferred wherever the reader has set it.
        const int32_t pw = jpeg && p.JPEG_OriginalWidth > 0 ? p.JPEG_OriginalWidth : p.Width;
        const int32_t ph = jpeg && p.JPEG_OriginalHeight > 0 ? p.JPEG_OriginalHeight : p.Height;
        const QString kind = jpeg                   ? QStringLiteral("JPEG")
                             : p.FileType == ioTIFF ? QStringLiteral("TIFF")
                                                    : info.suffix().toUpper().left(10);
        // Only GIF and TIFF report a count here; with a single frame FrameCountText adds nothing
        // to the size line.
        int32_t frames = 1;
        if (p.FileType == ioGIF)
            frames = p.GIF_ImageCount;
        else if (p.FileType == ioTIFF)
            frames = p.TIFF_ImageCount;
        preview.Picture = std::move(small);
        preview.Line1 = QStringLiteral("%1 x %2   %3 bit   %4")
                            .arg(pw)
                            .arg(ph)
                            .arg(p.SamplesPerPixel * p.BitsPerSample)
                            .arg(kind);
        preview.Line2 = info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        preview.Line3 = PreviewFileSize(info.size()) + FrameCountText(frames);
    } catch (...) {
        // An unreadable file gets an empty preview; the dialog still opens it, and the load tells.
        preview = TOpenPreview();
    }
    return preview;
}

bool TOpenImagoDialog::PreviewOn() {
    return previewOn;
}
void TOpenImagoDialog::SetPreviewOn(bool on) {
    previewOn = on;
}

TOpenImagoDialog::TOpenImagoDialog(QWidget* owner)
    : QFileDialog(owner), alive_(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("OpenImagoDialog"));
    // The preview panel is put into the dialog's own layout, and the name box, type box and file
    // model are found by their object names, which works only with Qt's widget dialog and not with
    // the platform's.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);

    PicturePanel = new QWidget(this);
    PicturePanel->setObjectName(QStringLiteral("PicturePanel"));
    auto* column = new QVBoxLayout(PicturePanel);
    column->setContentsMargins(0, 0, 0, 0);
    PreviewButton = new QToolButton(PicturePanel);
    PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
    PreviewButton->setText(QStringLiteral("Preview"));
    PreviewButton->setToolTip(QStringLiteral("Preview"));
    PreviewButton->setCheckable(true);
    PreviewButton->setChecked(previewOn);
    column->addWidget(PreviewButton, 0, Qt::AlignRight);
    ImagoView = new TImagoView(PicturePanel);
    ImagoView->setObjectName(QStringLiteral("ImagoView"));
    ImagoView->SetBackground(TColor(0xFFFFFF));
    ImagoView->SetScrollBars(ssNone);
    ImagoView->SetMouseInteract(miScroll);
    ImagoView->SetCenter(true);
    // This fixed size is also the box MakeOpenPreview fits pictures into, since SelectionChanged
    // passes on the viewport's size.
    ImagoView->setFixedSize(IEScaleByDPI(168), IEScaleByDPI(126));
    ImagoView->viewport()->installEventFilter(this);
    column->addWidget(ImagoView);
    for (QLabel** label : {&PicLabel1, &PicLabel2, &PicLabel3}) {
        *label = new QLabel(PicturePanel);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setFixedWidth(IEScaleByDPI(168));
        column->addWidget(*label);
    }
    PicLabel1->setObjectName(QStringLiteral("PicLabel1"));
    PicLabel2->setObjectName(QStringLiteral("PicLabel2"));
    PicLabel3->setObjectName(QStringLiteral("PicLabel3"));
    column->addStretch();
    // Beside the chooser, over its full height.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(PicturePanel, 0, grid->columnCount(), grid->rowCount(), 1);

    SetPreviewBorderStyle(iepsDefault);
    // The qualified name is needed: inside the class the member BuildAutoFilter would hide the
    // free function.
    SetFilter(orbipix::BuildAutoFilter(false, VideoFilters, ExtraFilters));

    connect(this, &QFileDialog::currentChanged, this, &TOpenImagoDialog::SelectionChanged);
    // Every way into a folder (a double click, a typed folder, the buttons) sets the list's
    // root; the setting up before a run does not count.
    if (auto* model = findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model")))
        connect(model, &QFileSystemModel::rootPathChanged, this, [this] {
            if (running_ && OnFolderChange)
                OnFolderChange(this);
        });
    connect(this, &QFileDialog::filterSelected, this, [this] {
        // Compared with the last known row, so that choosing the same type again does not call
        // OnTypeChange.
        const int index = ChosenRow() + 1;
        if (index == currentFilterIndex_)
            return;
        currentFilterIndex_ = index;
        if (OnTypeChange)
            OnTypeChange(this);
    });
    // What is typed in the name box counts as chosen: the folder shown and the first name.
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, [this] {
            const QString typed = TypedPath();
            if (!typed.isEmpty())
                SelectionChanged(typed);
        });
    connect(PreviewButton, &QToolButton::toggled, this, [this](bool on) {
        // Must be set before SelectionChanged is called below, which returns at once while the
        // preview is off.
        previewOn = on;
        ImagoView->setVisible(on);
        if (on) {
            // SelectionChanged ignores a path equal to this one; clearing it makes the current
            // file load again.
            lastPreviewFile_.clear();
            const QStringList chosen = selectedFiles();
            const QString typed = TypedPath();
            SelectionChanged(!typed.isEmpty()   ? typed
                             : chosen.isEmpty() ? QString()
                                                : chosen.first());
        } else {
            ClearPreview();
        }
    });
    ImagoView->setVisible(previewOn);
}

void TOpenImagoDialog::ShowLargePreview() {
    // Nothing opens until a preview has arrived, because the large window starts from that
    // picture.
    if (lastPreviewFile_.isEmpty() || !shown_)
        return;
    TLargePreview window(this, lastPreviewFile_, shown_.get());
    // The window lives on the stack, so the pointer holds only while exec runs and is reset
    // straight after it.
    largePreview_ = &window;
    window.exec();
    largePreview_ = nullptr;
}

bool TOpenImagoDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ImagoView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Opened from the event loop and not from within the filter, so the modal window's own
        // loop does not run while the double click is still being delivered.
        QTimer::singleShot(0, this, [this] { ShowLargePreview(); });
        return true;
    }
    return QFileDialog::eventFilter(watched, event);
}

// Gives the first typed name as a full path: with "a b.jpg" "c.jpg" in the box it is a b.jpg in
// the folder shown. An empty box gives an empty string.
QString TOpenImagoDialog::TypedPath() const {
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QString first = name ? name->text().trimmed() : QString();
    if (first.startsWith(QLatin1Char('"')))
        first = first.mid(1).section(QLatin1Char('"'), 0, 0);
    if (first.isEmpty())
        return QString();
    return QFileInfo(first).isAbsolute() ? first : directory().filePath(first);
}

TOpenImagoDialog::~TOpenImagoDialog() {
    *alive_ = false;
    // The view draws from the bitmap shown_ owns. Members are destroyed before Qt deletes the
    // child widgets, so the view has to let go of it first.
    ImagoView->SetExternalBitmap(nullptr);
}

void TOpenImagoDialog::ClearPreview() {
    // A decode still under way now carries an old number, so Shown drops its result instead of
    // filling the cleared view.
    ++serial_;
    busy_ = false;
    lastPreviewFile_.clear();
    // The view must give up the bitmap before shown_ releases it below.
    ImagoView->SetExternalBitmap(nullptr);
    ImagoView->ClearImage();
    shown_.reset();
    for (QLabel* l : {PicLabel1, PicLabel2, PicLabel3})
        l->clear();
}

void TOpenImagoDialog::DoSelectionChange() {
    if (OnSelectionChange)
        OnSelectionChange(this);
}

// For a file with a preview to load, OnSelectionChange is not called here but from Shown, once the
// picture or its failure is known. An empty path, a folder or a missing file clears the preview
// and reports at once.
void TOpenImagoDialog::SelectionChanged(const QString& path) {
    if (!PreviewEnabled) {
        DoSelectionChange();
        return;
    }
    if (!previewOn)
        return;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ClearPreview();
        DoSelectionChange();
        return;
    }
    if (path == lastPreviewFile_)
        return;
    lastPreviewFile_ = path;
    // If file A is asked for with number 5 and then B with 6, A's result arrives with 5, no longer
    // equals serial_ and is dropped, whichever decode ends first.
    const uint64_t serial = ++serial_;
    busy_ = true;
    // Read here on the window's thread, since the worker must not ask a widget for its size.
    const int32_t w = ImagoView->viewport()->width(), h = ImagoView->viewport()->height();
    std::shared_ptr<bool> alive = alive_;
    QThreadPool::globalInstance()->start(
        [this, alive, serial, path, w, h, hook = PreviewLoaderHook()] {
            TOpenPreview preview = MakeOpenPreview(path, w, h, hook);
            // Delivered through qApp, which outlives the dialog; the flag is then tested on the
            // thread that also destroys the dialog.
            QMetaObject::invokeMethod(
                qApp,
                [this, alive, serial, path, p = std::move(preview)]() mutable {
                    if (*alive)
                        Shown(serial, path, std::move(p));
                },
                Qt::QueuedConnection);
        });
}

void TOpenImagoDialog::Shown(uint64_t serial, const QString& path, TOpenPreview preview) {
    if (serial != serial_)
        return; // another file was chosen meanwhile
    busy_ = false;
    if (!preview.Picture) {
        ClearPreview();
        DoSelectionChange();
        return;
    }
    shown_ = std::move(preview.Picture);
    ImagoView->SetExternalBitmap(shown_.get());
    // The picture was already reduced to the view's size, so it is shown pixel for pixel.
    ImagoView->SetZoom(100);
    ImagoView->Update();
    PicLabel1->setText(preview.Line1);
    PicLabel2->setText(preview.Line2);
    PicLabel3->setText(preview.Line3);
    lastPreviewFile_ = path;
    DoSelectionChange();
}

// ---- the run ----

void TOpenImagoDialog::SetFilter(const QString& filter) {
    filter_.clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Takes complete pairs only: "A|*.a|B" gives one row, and the caption without a pattern is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filter_.emplace_back(parts[i], parts[i + 1]);
}

QString TOpenImagoDialog::Filter() const {
    QStringList parts;
    for (const auto& [caption, pattern] : filter_)
        parts << caption << pattern;
    return parts.join(QLatin1Char('|'));
}

QString TOpenImagoDialog::BuildAutoFilter() const {
    return orbipix::BuildAutoFilter(!PreviewEnabled, VideoFilters, ExtraFilters);
}

// Counted from 0, while FilterIndex counts from 1. If the type box is missing or does not match
// filter_, FilterIndex decides; its value 0 then gives -1, so callers must check the range.
int TOpenImagoDialog::ChosenRow() const {
    // The row of the type box: the filter texts it shows are the captions alone.
    const auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types && types->count() == int(filter_.size()) && types->currentIndex() >= 0)
        return types->currentIndex();
    return FilterIndex - 1;
}

// During a run the live row is returned, because FilterIndex itself is not updated until the run
// has ended.
int TOpenImagoDialog::GetFilterIndex() const {
    return running_ ? currentFilterIndex_ : FilterIndex;
}

QString TOpenImagoDialog::CurrentFilterPattern() const {
    const int row = ChosenRow();
    return row >= 0 && size_t(row) < filter_.size() ? filter_[size_t(row)].second : QString();
}

void TOpenImagoDialog::ApplyFilter() {
    QStringList rows;
    for (const auto& row : filter_)
        rows << NameFilterOf(row);
    setOption(QFileDialog::HideNameFilterDetails, true);
    setNameFilters(rows);
    // An index outside the list leaves the chooser's own selection; the row really shown is read
    // back below.
    if (FilterIndex >= 1 && FilterIndex <= int(rows.size()))
        selectNameFilter(rows[FilterIndex - 1]);
    currentFilterIndex_ = ChosenRow() + 1;
}

void TOpenImagoDialog::SetInitialDir(const QString& folder) {
    QString f = folder;
    // "/home/pics//" becomes "/home/pics", while the root "/" keeps its only character.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    InitialDir = f;
}

void TOpenImagoDialog::SetPreviewBorderStyle(TIEDBorderStyle style) {
    borderStyle_ = style;
    switch (style) {
    case iepsDefault:
        ImagoView->SetBackgroundStyle(iebsSolid);
        ImagoView->SetBorderStyle(bsSingle);
        break;
    case iepsCropped:
        ImagoView->SetBackgroundStyle(iebsCropped);
        ImagoView->SetBorderStyle(bsNone);
        break;
    case iepsCropShadow:
        ImagoView->SetBackgroundStyle(iebsCropShadow);
        ImagoView->SetBorderStyle(bsNone);
        break;
    }
}

bool TOpenImagoDialog::Execute() {
    // A name whose folder is gone keeps its name part, so that the chooser takes it.
    QString proposed = FileName.trimmed();
    if (!proposed.isEmpty()) {
        const QFileInfo info(proposed);
        if (info.isAbsolute() && !QFileInfo(info.path()).isDir())
            proposed = info.fileName();
    }
    if (AutoSetFilter)
        SetFilter(BuildAutoFilter());
    // 0 means that no type was chosen: the row then comes from the proposed name's extension. This
    // needs the final filter list and must come before ApplyFilter, which selects the row.
    if (FilterIndex == 0)
        FilterIndex = FilterIndexOfExt(Filter(), proposed);
    ApplyFilter();
    setFileMode(Options.Has(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                : QFileDialog::ExistingFile);
    setOption(QFileDialog::DontResolveSymlinks, Options.Has(ofNoDereferenceLinks));
    if (Options.Has(ofForceShowHidden))
        setFilter(filter() | QDir::Hidden);
    if (!Title.isEmpty())
        setWindowTitle(Title);
    if (!InitialDir.isEmpty())
        setDirectory(InitialDir);
    // Comes after InitialDir, so the folder of a full path wins over it. Only the name part is
    // then left for selectFile.
    if (QFileInfo(proposed).isAbsolute()) {
        setDirectory(QFileInfo(proposed).path());
        proposed = QFileInfo(proposed).fileName();
    }
    if (!proposed.isEmpty())
        selectFile(proposed);
    Files.clear();
    if (proposed.isEmpty())
        for (QLabel* l : {PicLabel1, PicLabel2, PicLabel3})
            l->clear();

    // Set only around exec, so that the folder changes made above are not reported through
    // OnFolderChange.
    running_ = true;
    bool result = false;
    try {
        result = exec() == QDialog::Accepted;
    } catch (const std::exception&) {
        // A dialog that fails is a dialog cancelled: nothing is opened and the caller knows it.
        result = false;
    }
    running_ = false;
    // Updated after a cancelled run too, so the type the user picked is kept; Files stays empty in
    // that case.
    FilterIndex = ChosenRow() + 1;
    if (result) {
        Files = ChosenFiles();
        FileName = Files.isEmpty() ? QString() : Files.first();
        // An accepted dialog that yields no file counts as cancelled.
        result = !Files.isEmpty();
    }
    return result;
}

// The text in the name box comes first, and the list's selection is used only if that box gives no
// name. Without multiple selection, "a.jpg" "b.jpg" yields just a.jpg.
QStringList TOpenImagoDialog::ChosenFiles() const {
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QStringList names = edit ? TypedNames(edit->text()) : QStringList();
    if (names.isEmpty())
        names = selectedFiles();
    else if (!Options.Has(ofAllowMultiSelect))
        names = names.mid(0, 1);
    return CollectFileNames(directory().absolutePath(), names);
}

void TOpenImagoDialog::accept() {
    if (OnCanClose) {
        const QStringList chosen = ChosenFiles();
        // A folder is opened by the chooser, not asked about.
        const bool folder = std::any_of(chosen.begin(), chosen.end(),
                                        [](const QString& f) { return QFileInfo(f).isDir(); });
        if (!chosen.isEmpty() && !folder) {
            // Filled for the length of the call, so that the handler can look at the chosen files
            // before it decides. A refusal returns without the base accept, which leaves the
            // dialog open.
            Files = chosen;
            bool canClose = true;
            OnCanClose(this, canClose);
            // The run's own list comes when it ends.
            Files.clear();
            if (!canClose)
                return;
        }
    }
    QFileDialog::accept();
}

void TOpenImagoDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (OnShow)
        OnShow(this);
}

void TOpenImagoDialog::done(int result) {
    QFileDialog::done(result);
    if (OnClose)
        OnClose(this);
    // Comes after OnClose, so the handler still finds the preview in place. The new serial number
    // also drops a decode that ends after closing.
    ClearPreview();
}

} // namespace orbipix
