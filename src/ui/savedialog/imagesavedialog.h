// TFileSaveDialog: the image save dialog. The file dialog wrapper plus an "Options..." button
// with a one-line summary of the chosen format's options (edited in the File Format Options
// window and put back when the dialog is cancelled), up to two check boxes for the caller, the
// completion and clean-up of the typed name, the refusal of WebP for pictures over 16383 pixels,
// its own overwrite question, and Ctrl+S for Save (a shortcut of the dialog's own window, never a
// system-wide key). One object per save: filled, run once by ExecuteSave, read, freed.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "ui/filedialogs/filedialogs.h"

namespace orbipix {

class TIEBitmap;
class TImagoIO;
class TIOParamsVals;

// What a format chosen in the dialog offers: its save-options pages and its file type code.
struct TChosenFormat {
    uint16_t Pages = 0;
    int32_t Kind = 0;
    int32_t MaxSide = 0; // the writer's largest side as far as it is known; 0: none

    bool Fits(int32_t width, int32_t height) const {
        return MaxSide <= 0 || (width <= MaxSide && height <= MaxSide);
    }
};
// The format a save to that extension writes (one leading "." allowed); empty for none.
TChosenFormat SaveFormatOfExtension(const QString& extension);

// The one-line summary of the options of a file type ("JPEG: Quality = 85"), without the two
// blanks the dialog adds; empty for a type without one.
QString SaveOptionsSummary(const TIOParamsVals& params, int32_t kind);

// The picture a save dialog's options window previews and the WebP limit measures: the one given,
// else the component's (its view's, else its target); null without either.
TIEBitmap* SaveDialogPicture(TIEBitmap* given, TImagoIO* io);

class TFileSaveDialog : public TCustomFileSaveDialog {
public:
    explicit TFileSaveDialog(QWidget* owner = nullptr);
    ~TFileSaveDialog() override;

    // The component whose parameters the Options button edits and whose image it previews.
    TImagoIO* AttachedImagoIO() const { return io_; }
    void SetAttachedImagoIO(TImagoIO* io) { io_ = io; }
    // The picture the options window previews and the WebP limit measures; by default the
    // component's target.
    void SetImage(TIEBitmap* image) { image_ = image; }
    bool ShowAdvanced = false;
    int AdditionalVCLs() const { return additional_; }

    void AddCheckBoxes(const QString& caption1, const QString& caption2, bool checked1,
                       bool checked2, const QString& nameUnchecked, const QString& nameChecked);
    void AddCheckBox(const QString& caption, bool checked);
    void GetCheckBoxStates(bool& checked1, bool& checked2) const;
    void GetCheckBoxState(bool& checked1) const;

    // One run over ownerWindow; true when the user chose a file. A cancelled run puts the
    // component's parameters back as they were.
    bool ExecuteSave(QWidget* ownerWindow);

    // The options window; tests replace it. Answers whether the user confirmed.
    std::function<bool(TIOParamsVals& params, TIEBitmap* image, uint16_t pages, QWidget* owner)>
        RunOptionsWindow;
    // The PDF page set-up window, opened by the Options button for a PDF when the parameters'
    // PDF_TOLVEX_ADVANCEDOPTIONS is on; tests replace it. Answers whether the user confirmed.
    std::function<bool(TIOParamsVals& params, TIEBitmap* image, QWidget* owner)> RunPdfSetupWindow;

    // ---- while the dialog runs (tests) ----
    QPushButton* OptionsButton() const { return optionsButton_; }
    QLabel* SummaryLabel() const { return summary_; }
    QCheckBox* CheckBox1() const { return box1_; }
    QCheckBox* CheckBox2() const { return box2_; }
    TChosenFormat ChosenFormat() const;
    void UpdateOptionsSummary();
    void OptionsButtonClick();

protected:
    void FireExecute() override;
    void FireTypeChange() override;
    bool HandleFileOk() override;

private:
    TIOParamsVals* Params() const;
    TIEBitmap* Image() const;
    bool IsListedExtension(const QString& ext) const;
    bool PdfSetupOffered(const TIOParamsVals& params, int32_t kind) const;
    bool CheckWebPLimit();

    TImagoIO* io_ = nullptr;
    TIEBitmap* image_ = nullptr;
    int additional_ = 0;
    QString caption1_, caption2_, name1_, name2_;
    bool checked1_ = false, checked2_ = false;
    std::unique_ptr<TIOParamsVals> backup_;
    bool backedUp_ = false;
    QPointer<QPushButton> optionsButton_;
    QPointer<QLabel> summary_;
    QPointer<QCheckBox> box1_;
    QPointer<QCheckBox> box2_;
};

} // namespace orbipix
