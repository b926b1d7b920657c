// The information panel of the viewer: the "File Information" labels, the " EXIF" page with
// its two-column grid of camera facts and the GPS button bar, and the "Comment " page. It only
// shows what it is given (FillExifTable); the viewer decides when. The Image Properties window
// hosts it in windowed mode, and the file-name label opens the file's properties window.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QWidget>

#include "ui/controls/skin.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace orbipix {

class TIOParamsVals;
class TPageControl;

// What the panel shows of the shown image.
struct TInfoPanelInput {
    const TIOParamsVals* Params = nullptr;
    QString CurrentFile; // the full path, for the copy text
    QString FolderText;  // the archive path in archive mode, else the folder
    QString FileName;    // the recorded file name; empty when nothing is recorded
    QString FormatName;
    int64_t FileSize = 0;
    QString DateText;
    QString PrintSize; // the status line's print-size text; empty without a DPI
    int32_t Width = 0; // full-resolution size
    int32_t Height = 0;
    int32_t GpsFormat = 0;
    bool GpsDFormat = true;
};

class TInfoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TInfoPanel(QWidget* parent = nullptr);

    // Fills the grid, the GPS state and bar, the labels and the comment; clears ExifStale.
    void FillExifTable(const TInfoPanelInput& in);
    // The copy text: the file line, then one "caption: value" line per grid row.
    QString ExifClipboardText() const;
    // Puts ExifClipboardText on the clipboard ("Copy EXIF to Clipboard").
    void CopyEXIFtoClipboard1Click();

    double GpsLatitude() const { return FGpsLatitude; }
    double GpsLongitude() const { return FGpsLongitude; }
    bool ExifStale() const { return FExifStale; }
    void SetExifStale(bool stale) { FExifStale = stale; }
    bool PopupMenuShown() const { return FPopupMenuShown; }
    const QString& Comment() const { return comment_; }

    // The grid's lines: RGB 120, 120, 120 in the gray and dark themes, silver otherwise.
    void SetDarkGrid(bool dark);
    // The panel's colours in the skin (the bright theme's when it is off): its face, the file
    // block on the shade colour, the grid and comment, the GPS bar and flat tabs.
    void ApplyTheme(const TSkin& skin);
    // The file and folder labels' colour under the mouse.
    QColor LinkHoverColour() const;
    TPageControl* Pages() const { return pages_; }

    QTableWidget* Grid() const { return Grid_; }
    QWidget* GEPanel() const { return GEPanel_; }
    // The width the values' column needs for the longest GPS text.
    int GpsValueRoom() const;

signals:
    // After each fill.
    void Filled();
    // The file-name label was clicked (the file's properties) and the folder label.
    void FileNameClicked();
    void FolderNameClicked();
    // The GPS bar's buttons.
    void ShowInMapsClicked();
    void ShowInGlobeClicked();
    void GpsFormatClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GridKeyDown(QKeyEvent* event);
    void GridMouseUp(QMouseEvent* event);
    void PlaceGpsBar();

    TPageControl* pages_ = nullptr;
    QWidget* fileBox_ = nullptr;
    TSkin skin_;
    QTableWidget* Grid_ = nullptr;
    QWidget* GEPanel_ = nullptr;
    QToolBar* Toolbar7 = nullptr;
    QPlainTextEdit* Info_Description = nullptr;
    QLabel* Info_FileName = nullptr;
    QLabel* Info_FolderName = nullptr;
    QLabel* Info_Type = nullptr;
    QLabel* Info_Size = nullptr;
    QLabel* Info_DateTime = nullptr;
    QLabel* Info_Attributes = nullptr;
    QLabel* Info_PrintSize = nullptr;
    QMenu* EXIFMenu1 = nullptr;

    QString currentFile_;
    QString comment_;
    double FGpsLatitude = 0;
    double FGpsLongitude = 0;
    bool FExifStale = false;
    bool FPopupMenuShown = false;
};

// The program's own properties window of a file (what the desktop's "Properties" verb showed):
// name, folder, type, size, times, permissions and owner. Read-only.
class TFilePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFilePropertiesDialog(const QString& fileName, QWidget* parent = nullptr);
    // The rows shown, caption and value, for the tests.
    QList<QPair<QString, QString>> Rows() const { return rows_; }

private:
    QList<QPair<QString, QString>> rows_;
};

// The window that hosts the information panel in windowed mode.
class TMyImageProperties : public QDialog {
    Q_OBJECT
public:
    explicit TMyImageProperties(QWidget* parent = nullptr);
    // dark: the gray or dark theme's face for the window, its panels and the Close button;
    // else the bright one.
    void ApplyTheme(bool dark);
    // Takes the panel into the window (the panel's previous parent gives it up).
    void HostPanel(TInfoPanel* panel);
    TInfoPanel* Panel() const { return panel_; }
    // Sizes the window to the panel with every caption whole, within the screen's free area,
    // and keeps it there.
    void FitToInfoPanel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* MainPanel = nullptr;
    TInfoPanel* panel_ = nullptr;
};

} // namespace orbipix
