// The file choosers of the program: TCustomFileDialog runs one Qt file dialog (never the
// desktop's own, so that the accept-time checks, the remembered placement and the extra widgets
// of the save dialog all work), with its file types, start folder, extra places, events and the
// placement it remembers relative to a monitor. TFileOpenDialog is the open side;
// TCustomFileSaveDialog is the base the image save dialog derives from. A dialog object lives
// for one use: filled, run once, read, freed. User-interface thread only.
#pragma once

class QFontMetrics;

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QFileDialog>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace orbipix {

enum TFileDialogOption {
    fdoOverWritePrompt,
    fdoStrictFileTypes,
    fdoNoChangeDir,
    fdoPickFolders,
    fdoForceFileSystem,
    fdoAllNonStorageItems,
    fdoNoValidate,
    fdoAllowMultiSelect,
    fdoPathMustExist,
    fdoFileMustExist,
    fdoCreatePrompt,
    fdoShareAware,
    fdoNoReadOnlyReturn,
    fdoNoTestFileCreate,
    fdoHideMRUPlaces,
    fdoHidePinnedPlaces,
    fdoNoDereferenceLinks,
    fdoDontAddToRecent,
    fdoForceShowHidden,
    fdoDefaultNoMiniMode,
    fdoForcePreviewPaneOn,
};

class TFileDialogOptions {
public:
    constexpr TFileDialogOptions() = default;
    constexpr TFileDialogOptions(std::initializer_list<TFileDialogOption> options) {
        for (auto o : options)
            bits_ |= 1u << o;
    }
    constexpr bool Contains(TFileDialogOption o) const { return (bits_ >> o) & 1u; }
    constexpr void Include(TFileDialogOption o) { bits_ |= 1u << o; }
    constexpr void Exclude(TFileDialogOption o) { bits_ &= ~(1u << o); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const TFileDialogOptions&) const = default;

private:
    uint32_t bits_ = 0;
};

// The dialog-option flag word of the option (the values the settings of older versions and the
// placement logic were written against).
uint32_t FileDialogOptionFlag(TFileDialogOption option);
// Every option's flag ORed together, except the overwrite prompt, which the save dialog asks
// itself.
uint32_t FileDialogOptionFlags(const TFileDialogOptions& options);

enum TFileDialogOverwriteResponse { forDefault = 0, forAccept = 1, forRefuse = 2 };
enum TFileDialogShareViolationResponse { fsrDefault = 0, fsrAccept = 1, fsrRefuse = 2 };

struct TFileTypeItem {
    QString DisplayName;
    // Patterns separated by ";", such as "*.jpg;*.jpeg;*.jfif".
    QByteArray FileMask;
};
using TFileTypeItems = std::vector<TFileTypeItem>;

struct TFavoriteLinkItem {
    QString Location;
};
using TFavoriteLinkItems = std::vector<TFavoriteLinkItem>;

// The Qt name filter of one file type: the display name followed by its patterns, which the
// dialog hides (so "JPEG (*.jpg)" shows as given).
QString FileTypeNameFilter(const TFileTypeItem& item);
// From the first "." of the mask up to its first ";": ".jpg" for "*.jpg;*.jpeg".
QString FirstExtensionOfMask(const QString& mask);

// A placement remembered relative to a monitor: the dialog's top-left (X, Y) from the monitor's
// top-left, and the monitor's width and height (W, H). All zero: none.
struct TFileDialogPlacement {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t W = 0;
    int32_t H = 0;
    bool operator==(const TFileDialogPlacement&) const = default;
};

// Where a dialog of `size` opens on a monitor (`monitor` bounds, `workArea` its work area):
// centred with keepDefault or without a usable request; else at the requested offset (scaled
// when it was made on a monitor of another size), kept 1 pixel inside the right and 4 inside the
// bottom of the work area. An unusable monitor (a side of 100 pixels or less) gives nothing.
std::optional<QPoint> ComputeFileDialogPosition(const TFileDialogPlacement& request,
                                                bool keepDefault, const QRect& monitor,
                                                const QRect& workArea, const QSize& size);
// What a dialog whose frame is at `frame` on `monitor` remembers: its offset kept at least 100
// pixels inside the monitor. Nothing for an unusable monitor.
std::optional<TFileDialogPlacement> ComputeFileDialogPlacement(const QRect& frame,
                                                               const QRect& monitor);

// The size the file dialogs open at: the one the user last gave them, kept in the file named
// here (the system's dialogs keep theirs themselves); with no file, for this run only. Until the
// user sizes one, a size where a row of the detail list (name, size, type, date) reads whole,
// within the screen's free area.
void SetFileDialogSizeFile(const QString& file);
QSize FileDialogOpeningSize(const QRect& workArea, const QFontMetrics& metrics);
void RememberFileDialogSize(const QSize& size);

class TCustomFileDialog {
public:
    explicit TCustomFileDialog(QWidget* owner = nullptr);
    virtual ~TCustomFileDialog();
    TCustomFileDialog(const TCustomFileDialog&) = delete;
    TCustomFileDialog& operator=(const TCustomFileDialog&) = delete;

    // ---- properties ----
    const QString& ClientGuid() const { return clientGuid_; }
    // Keeps this dialog's remembered state apart: a text in GUID form; anything else is not
    // stored (false).
    bool SetClientGuid(const QString& guid);
    const QString& DefaultExtension() const { return defaultExtension_; }
    void SetDefaultExtension(const QString& ext) { defaultExtension_ = ext; }
    const QString& DefaultFolder() const { return defaultFolder_; }
    void SetDefaultFolder(const QString& folder) { defaultFolder_ = folder; }
    const TFavoriteLinkItems& FavoriteLinks() const { return favoriteLinks_; }
    void SetFavoriteLinks(const TFavoriteLinkItems& links) { favoriteLinks_ = links; }
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    const QString& FileNameLabel() const { return fileNameLabel_; }
    void SetFileNameLabel(const QString& text) { fileNameLabel_ = text; }
    const QString& OkButtonLabel() const { return okButtonLabel_; }
    void SetOkButtonLabel(const QString& text) { okButtonLabel_ = text; }
    const QString& Title() const { return title_; }
    void SetTitle(const QString& text) { title_ = text; }
    const TFileTypeItems& FileTypes() const { return fileTypes_; }
    void SetFileTypes(const TFileTypeItems& types) { fileTypes_ = types; }
    // 1-based.
    uint32_t FileTypeIndex() const { return fileTypeIndex_; }
    void SetFileTypeIndex(uint32_t index) { fileTypeIndex_ = index; }
    const TFileDialogOptions& Options() const { return options_; }
    void SetOptions(const TFileDialogOptions& options) { options_ = options; }
    // Set by the caller: the dialog opens centred on its owner's monitor and remembers nothing.
    bool KeepDefaultPlace = false;

    // ---- events (sender first; empty: unassigned) ----
    // Before the dialog shows: where a save dialog adds its own controls (Dialog() is set).
    std::function<void(TCustomFileDialog*)> OnExecute;
    std::function<void(TCustomFileDialog*, bool& canClose)> OnFileOkClick;
    std::function<void(TCustomFileDialog*)> OnFolderChange;
    std::function<void(TCustomFileDialog*, bool& canChange)> OnFolderChanging;
    std::function<void(TCustomFileDialog*, TFileDialogOverwriteResponse&)> OnOverwrite;
    std::function<void(TCustomFileDialog*)> OnSelectionChange;
    // No file system here reports sharing violations to a chooser: never fired.
    std::function<void(TCustomFileDialog*, TFileDialogShareViolationResponse&)> OnShareViolation;
    std::function<void(TCustomFileDialog*)> OnTypeChange;

    // ---- operations ----
    void AddFileType(const QString& displayName, const QByteArray& fileMask);
    // Shows the dialog modally over ownerWindow (or its top-level window); true when the user
    // confirmed and the results were read.
    bool Execute(QWidget* ownerWindow);
    // Execute with any exception turned into false.
    bool ExecuteOpen(QWidget* ownerWindow);
    // The placement to open at (see TFileDialogPlacement); an invalid one means none.
    void RestorePlacement(int32_t x, int32_t y, int32_t w, int32_t h);
    // Writes the placement the dialog ended at, when it was shown and the values are sound;
    // otherwise leaves the four unchanged.
    void StorePlacement(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
    const TFileDialogPlacement& RequestedPlacement() const { return requested_; }
    const TFileDialogPlacement& ResultPlacement() const { return result_; }
    virtual QString GetLongFileName() const;
    const QStringList& GetLongFiles() const { return chosenFiles_; }
    const QStringList& Files() const { return chosenFiles_; }

    // The Qt dialog while Execute runs (null otherwise): for extra widgets and for tests.
    QFileDialog* Dialog() const { return dialog_; }
    // Adds a widget in a row of its own under the dialog's type list (while Execute runs, from
    // OnExecute or FireExecute).
    void AddExtraWidget(QWidget* widget);

protected:
    // Makes the Qt dialog for one run (open or save mode set); null gives Execute false.
    virtual std::unique_ptr<QFileDialog> CreateFileDialog(QWidget* parent) = 0;
    // Reads the results after OK; false refuses them.
    virtual bool GetResults();
    virtual void FireExecute();
    virtual bool FireFileOkClick();
    virtual void FireFolderChange();
    virtual bool FireFolderChanging();
    virtual void FireOverwrite(TFileDialogOverwriteResponse& response);
    virtual void FireSelectionChange();
    virtual void FireTypeChange();
    // The user pressed the OK button: true lets the dialog close.
    virtual bool HandleFileOk();
    virtual void HandleFolderChange(const QString& folder);
    virtual bool HandleFolderChanging(const QString& folder);
    virtual void HandleSelectionChange(const QString& path);
    // Takes the new type's extension into the name field and DefaultExtension.
    virtual void HandleTypeChange(int index);
    // The names the dialog holds now (full paths).
    QStringList SelectedNames() const;
    // The name field's text.
    QString NameFieldText() const;
    void SetNameFieldText(const QString& text);
    QStringList chosenFiles_;

private:
    friend class TQtFileDialog;
    void ApplyPlacementAtShow();
    void TrackPlacement();

    QWidget* owner_ = nullptr;
    QString clientGuid_;
    QString defaultExtension_;
    QString defaultFolder_;
    TFavoriteLinkItems favoriteLinks_;
    QString fileName_;
    QString fileNameLabel_;
    QString okButtonLabel_;
    QString title_;
    TFileTypeItems fileTypes_;
    uint32_t fileTypeIndex_ = 1;
    TFileDialogOptions options_;
    TFileDialogPlacement requested_;
    TFileDialogPlacement result_;
    QPointer<QFileDialog> dialog_;
    QString lastFolder_;
};

class TCustomFileOpenDialog : public TCustomFileDialog {
public:
    using TCustomFileDialog::TCustomFileDialog;

protected:
    std::unique_ptr<QFileDialog> CreateFileDialog(QWidget* parent) override;
    bool GetResults() override;
};

class TFileOpenDialog : public TCustomFileOpenDialog {
public:
    using TCustomFileOpenDialog::TCustomFileOpenDialog;
};

// The base of the image save dialog: asks no overwrite question of its own (the save dialog
// does, through FireOverwrite / OnOverwrite), remembers a full path preset by
// SetVistaSaveDialogFileName until a run ends with OK.
class TCustomFileSaveDialog : public TCustomFileDialog {
public:
    using TCustomFileDialog::TCustomFileDialog;
    QString GetLongFileName() const override;
    // The full path the caller preset (see SetVistaSaveDialogFileName).
    const QString& PresetFullName() const { return presetFullName_; }
    void SetPresetFullName(const QString& name) { presetFullName_ = name; }

protected:
    std::unique_ptr<QFileDialog> CreateFileDialog(QWidget* parent) override;
    // Asks OnOverwrite when the chosen file exists; refused: the dialog stays open.
    bool HandleFileOk() override;

private:
    QString presetFullName_;
};

} // namespace orbipix
