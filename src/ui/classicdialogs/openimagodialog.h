// The classic image open dialog: the file chooser with a preview beside it that shows the
// selected picture reduced to the preview's size, with three lines about it (size and depth, the
// file's date, its size and frame count), and a button that switches the preview on and off for
// this and every later dialog. The picture is read and reduced on a worker. Its types come from
// the format registry (BuildAutoFilter) unless the caller gives its own; with
// ofAllowMultiSelect several files are chosen at once. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QToolButton;

namespace orbipix {

class TIEBitmap;
class TImagoView;
class TIOParamsVals;
class TLargePreview;

enum TOpenOption : uint8_t {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden
};

class TOpenOptions {
public:
    constexpr TOpenOptions() = default;
    constexpr TOpenOptions(std::initializer_list<TOpenOption> options) {
        for (TOpenOption o : options)
            bits_ |= 1u << o;
    }
    constexpr bool Has(TOpenOption o) const { return (bits_ & (1u << o)) != 0; }
    void Include(TOpenOption o) { bits_ |= 1u << o; }
    void Exclude(TOpenOption o) { bits_ &= ~(1u << o); }

private:
    uint32_t bits_ = 0;
};

// The look of the small preview.
enum TIEDBorderStyle : uint8_t { iepsDefault, iepsCropped, iepsCropShadow };

// The dialogs' filter from the format registry, as "caption|patterns|caption|patterns...": the
// open variant starts with every readable format's first extension together ("Common Graphic
// Files"), then "All Files", then one pair per readable format with all its extensions; the save
// variant has one pair per writable format. Video files join the open variant when asked;
// extraFilters (pairs in the same form) go at the end and their patterns into the first pair.
QString BuildAutoFilter(bool saveVariant, bool videoFilters, const QString& extraFilters);

// The chosen files of a run: a name that is not a full path is joined to the folder.
QStringList CollectFileNames(const QString& folder, const QStringList& names);

// The names of a name box's text: names apart by blanks, a name in double quotes may hold blanks;
// a text without a double quote is one name.
QStringList TypedNames(const QString& text);

// The 1-based pair of the filter whose patterns first name the file's extension; 1 when none.
int FilterIndexOfExt(const QString& filter, const QString& fileName);

// Loads what the dialog leaves to the program (PSD documents, camera RAW, files of no readable
// format) into picture and params, at about width x height; false when it cannot. It runs on the
// preview's worker, so it touches nothing of any window.
using TPreviewLoaderHook = std::function<bool(
    const QString& file, TIEBitmap& picture, TIOParamsVals& params, int32_t width, int32_t height)>;
// Installed by the program once at start-up; empty: those files show no preview.
void SetPreviewLoaderHook(TPreviewLoaderHook hook);
const TPreviewLoaderHook& PreviewLoaderHook();

// What the worker makes of a file for the preview.
struct TOpenPreview {
    std::shared_ptr<TIEBitmap> Picture; // null when the file cannot be shown
    QString Line1, Line2, Line3;
};

// Reads a picture and reduces it with the program's resampler to fit width x height (never
// enlarged); the three information lines come with it. PSD documents, camera RAW files and files
// of no readable format go to the hook when there is one (and show nothing without it).
TOpenPreview MakeOpenPreview(const QString& path, int32_t width, int32_t height,
                             const TPreviewLoaderHook& hook = {});

// Whether the program's file windows (Open, Save As) take the classic dialogs instead of the
// system's; off unless switched on.
bool UseClassicFileDialogs();
void SetUseClassicFileDialogs(bool on);

// "yyyy-mm-dd hh:nn:ss" of a time, and a file size with a blank before its unit.
QString PreviewFileSize(int64_t bytes);

class TOpenImagoDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TOpenImagoDialog(QWidget* owner = nullptr);
    ~TOpenImagoDialog() override;

    // Whether previews are wanted; one setting for all open dialogs, kept from the last one.
    static bool PreviewOn();
    static void SetPreviewOn(bool on);

    // Off in the save dialog, which shows no preview.
    bool PreviewEnabled = true;

    // ---- what a run is given and gives back ----
    // The filter as "caption|pattern|caption|pattern...", and the chosen pair (1 = first; 0:
    // the pair of FileName's extension). GetFilterIndex reads the choice while the dialog runs.
    void SetFilter(const QString& filter);
    QString Filter() const;
    int FilterIndex = 1;
    int GetFilterIndex() const;
    // The patterns of the chosen pair ("*.jpg;*.jpeg").
    QString CurrentFilterPattern() const;
    // Rebuild Filter from the format registry at every run.
    bool AutoSetFilter = true;
    // Video files among the automatic filter's types.
    bool VideoFilters = true;
    // Further "caption|patterns" pairs for the automatic filter.
    QString ExtraFilters;
    // The automatic filter with this dialog's video and extra settings.
    QString BuildAutoFilter() const;
    TOpenOptions Options{ofHideReadOnly};
    QString Title;
    QString InitialDir;
    void SetInitialDir(const QString& folder);
    // The proposed name before a run (a bare name or a full path), the chosen one after it.
    QString FileName;
    QString DefaultExt;
    // The chosen files of the last run, in the order chosen (one for a single choice).
    QStringList Files;
    QStringList& GetFilesWithoutPrefix() { return Files; }
    QStringList& GetLongFiles() { return Files; }
    QString GetLongFileName() const { return FileName; }
    TIEDBorderStyle PreviewBorderStyle() const { return borderStyle_; }
    void SetPreviewBorderStyle(TIEDBorderStyle style);

    // One modal run; true when files were chosen.
    virtual bool Execute();

    // Asked with the chosen files in Files when the user confirms them; false keeps the dialog
    // open.
    std::function<void(QObject* sender, bool& canClose)> OnCanClose;
    std::function<void(QObject* sender)> OnFolderChange;
    std::function<void(QObject* sender)> OnSelectionChange;
    std::function<void(QObject* sender)> OnTypeChange;
    std::function<void(QObject* sender)> OnShow;
    std::function<void(QObject* sender)> OnClose;

    QToolButton* PreviewButton = nullptr;
    QWidget* PicturePanel = nullptr;
    TImagoView* ImagoView = nullptr;
    QLabel* PicLabel1 = nullptr;
    QLabel* PicLabel2 = nullptr;
    QLabel* PicLabel3 = nullptr;

    // The file shown (empty when nothing is), and whether a preview is being made.
    QString LastPreviewFile() const { return lastPreviewFile_; }
    bool PreviewBusy() const { return busy_; }
    // The previewed file at full size in the large preview window (a double click on the
    // preview opens it).
    void ShowLargePreview();
    TLargePreview* LargePreview() const { return largePreview_; }
    // The picture as shown (null when nothing is shown).
    TIEBitmap* PreviewPicture() const { return shown_.get(); }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    // The pair the type box shows (0-based), else FilterIndex's.
    int ChosenRow() const;
    // Hands the filter to the chooser and chooses FilterIndex's pair.
    void ApplyFilter();
    void DoSelectionChange();
    // The files the name box (else the list) names, as full paths.
    QStringList ChosenFiles() const;
    // Set while a run's window is up.
    bool running_ = false;

private:
    // The folder shown and the first name typed in the name box (empty without a name).
    QString TypedPath() const;
    void SelectionChanged(const QString& path);
    void Shown(uint64_t serial, const QString& path, TOpenPreview preview);
    void ClearPreview();

    std::vector<std::pair<QString, QString>> filter_;
    int currentFilterIndex_ = 1;
    TIEDBorderStyle borderStyle_ = iepsDefault;
    QString lastPreviewFile_;
    uint64_t serial_ = 0;
    bool busy_ = false;
    std::shared_ptr<TIEBitmap> shown_;
    // Set to false when the dialog goes, so that a late worker result is dropped.
    std::shared_ptr<bool> alive_;
    TLargePreview* largePreview_ = nullptr;
};

} // namespace orbipix
