// The classic image save dialog: the open dialog's file chooser in save mode, without the
// preview, with a row under it: "Options..." and the one-line summary of the chosen format's
// options (edited in the File Format Options window, put back when the dialog is cancelled), the
// check box "Update file timestamp", and a second check box that switches the typed name between
// two names the caller gives. A change of type renames the typed name to the type's extension; a
// name without a real folder, WebP for a picture over 16383 pixels and (when asked) an existing
// file are questioned before the dialog closes; Ctrl+S presses Save, or the default button of the
// question that is up (a shortcut of the dialog's own window, never a system-wide key). One
// object per save: filled, run once, read, freed. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>

#include "ui/classicdialogs/openimagodialog.h"

class QCheckBox;
class QPushButton;

namespace orbipix {

class TIEBitmap;
class TImagoIO;
class TIOParamsVals;
struct TChosenFormat;

enum TIESaveDlgOpt { sdShowPreview, sdShowAdvanced };

// The text from the first "." of a filter pattern up to its first ";" (".jpg" of
// "*.jpg;*.jpeg"); empty without a ".".
QString ExtOfPattern(const QString& pattern);

class TSaveImagoDialog : public TOpenImagoDialog {
    Q_OBJECT
public:
    explicit TSaveImagoDialog(QWidget* owner = nullptr);
    ~TSaveImagoDialog() override;

    // Whether the dialog asks its own question before replacing a file (else the chooser's). The
    // viewer turns it on for the whole program.
    static bool OwnOverwriteQuestion;

    bool ShowAdvanced = true; // the Options button and the summary
    bool OverwritePrompt = false;

    // The component whose parameters the Options button edits; null is ignored.
    void SetAttachedImagoIO(TImagoIO* io);
    TImagoIO* AttachedImagoIO() const { return io_; }
    // The picture the options window previews and the WebP limit measures (default: the
    // component's).
    void SetImage(TIEBitmap* image) { image_ = image; }

    // "Update file timestamp", hidden unless the caller shows it.
    bool KeepFileDateVisible = false;
    bool KeepFileDateChecked = true;
    // The second box: shown when SecondNameBox is set, switching the name between the two.
    bool SecondNameBox = false;
    QString SecondNameCaption;
    bool SecondNameChecked = false;
    QString NameWithout, NameWith;
    // Set by a run the system refused at once for its initial name (never here: the chooser
    // takes any name).
    bool InvalidNameFailure = false;

    // One run over the owner given at construction; true when a name was chosen. A cancelled
    // run puts the component's parameters back as they were.
    bool Execute() override;

    // The options window; tests replace it.
    std::function<bool(TIOParamsVals& params, TIEBitmap* image, uint16_t pages, QWidget* owner)>
        RunOptionsWindow;

    // ---- while the dialog runs ----
    QPushButton* AdvancedButton = nullptr;
    QPushButton* ParaPanel = nullptr;
    QCheckBox* KeepFileDateCheck = nullptr;
    QCheckBox* AddCrToFileName = nullptr;
    QWidget* InfoPanel = nullptr;
    TChosenFormat GetChosenFormat() const;
    void UpdateOptionsSummary();
    void OptionsButtonClick();
    // Renames the typed name for the chosen type.
    void MatchNameToType();

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TIOParamsVals* Params() const;
    TIEBitmap* Image() const;
    QString TypedName() const;
    void SetTypedName(const QString& name);
    void SecondNameClick();
    bool CheckWebPLimit();
    int Ask(const QString& text, int type, bool yesNo);

    TImagoIO* io_ = nullptr;
    TIEBitmap* image_ = nullptr;
    std::unique_ptr<TIOParamsVals> paramsBackup_;
};

} // namespace orbipix
