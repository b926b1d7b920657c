// The scanner board's output options window: format and quality, multi-page file, destination
// folder and file name, and the counter that numbers the files. OK checks the name and the
// folder (creating it when asked) and asks before any existing file is replaced.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QMessageBox>

#include "devices/scan/scanoutput.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orbipix {

class TProgramSettings;

enum TScanFormat : int32_t { sfJpeg = 0, sfPdf = 1, sfTiff = 2, sfPng = 3 };

// The JPEG quality of an index of the quality lists (95 .. 50).
int32_t ScanJpegQuality(int32_t index);
// The extension of a format, with its dot.
QString ScanOutputExtension(int32_t format);

// What an accepted window settled.
struct TScanOutputChoice {
    int32_t Format = sfPdf;
    bool MultiPage = false; // PDF and TIFF only
    int32_t JpegQuality = 90;
    int32_t TiffCompression = 2; // index: uncompressed, LZW, JPEG, G3, G4, ZIP
    int32_t TiffJpegQuality = 90;
    int32_t PdfQuality = 2; // index: "100", "95" .. "50", "Black / White"
    TOutputNaming Naming;
    bool RememberCounter = true;
};

class TScanOutputOptions : public QDialog {
    Q_OBJECT
public:
    // Shows a message or question over owner; then (when set) carries on with the button
    // pressed, now or once it is pressed.
    using TAsk = std::function<void(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    std::function<void(QMessageBox::StandardButton)> then)>;

    // forSave: with the folder row (e-mail writes to its own folder). typedName: the name typed
    // the last time, offered again unless the counter is on.
    TScanOutputOptions(TProgramSettings* settings, bool forSave, int32_t pageCount,
                       const QString& folder, const QString& typedName, TAsk ask, QWidget* owner);

    // Controls by their names, for the tests.
    QComboBox *FormatList = nullptr, *JPEGQList = nullptr, *TIFFQList = nullptr,
              *JPEGQList2 = nullptr, *PDFQList = nullptr;
    QCheckBox *ChkMultiPage = nullptr, *ChkAddCounter = nullptr, *ChkSkip = nullptr,
              *ChkCounter = nullptr;
    QLabel *PNGQuality = nullptr, *Label11 = nullptr;
    QLineEdit *LocationEd = nullptr, *FilenameEd = nullptr;
    QPushButton *BntBrowser = nullptr, *BntOpen = nullptr, *BntReset = nullptr, *BntOK = nullptr,
                *BntCancel = nullptr;
    QSpinBox *StartEd = nullptr, *IncEd = nullptr, *NumEd = nullptr;
    QGroupBox* GroupBox3 = nullptr;

    // After OK: what to write, which pages (overwrites declined are false) and the typed name.
    TScanOutputChoice Choice() const { return choice_; }
    const std::vector<bool>& PageMarks() const { return marks_; }
    QString TypedName() const { return typedName_; }
    // Moves the counter on after a run (remember on).
    void StoreCounter(int32_t next);

    void BntOKClick();
    void BntResetClick();
    // The folder chooser; empty: the desktop's folder dialog.
    std::function<QString(const QString& start)> BrowseFolder;

    static QString DateTimeBaseName();

private:
    void FormatListChange();
    void NumEdChange();
    void ChkAddCounterClick();
    // unanswered stands for the answer when there is nobody to ask.
    void Ask(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
             QMessageBox::StandardButton unanswered,
             std::function<void(QMessageBox::StandardButton)> then = {});
    // The rest of OK once the folder is there: the overwrite questions from file index on,
    // then the window is accepted when a page is left to write.
    void TakeChoice(TScanOutputChoice choice, const QString& typed, const QString& folder);
    void CheckExistingFiles(int32_t index);
    void StoreSettings();

    TProgramSettings* settings_;
    bool forSave_;
    int32_t pageCount_;
    TAsk ask_;
    TScanOutputChoice choice_;
    std::vector<bool> marks_;
    QString typedName_;
    QString rememberedName_;
    bool loading_ = true;
};

} // namespace orbipix
