// "Settings": the program's settings window. Ten pages edit the viewer's part of the settings,
// the file associations, the external programs and the slide show's music; every show loads
// the controls from the settings, OK stores them, applies what changes the view at once and
// writes the settings file, Cancel and Esc leave everything as it was.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QColor>
#include <QFrame>

#include "common/widgets/wideforms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace orbipix {

class TAssociationJobs;
class TFileAssociations;
class TFImageViewer;
class TProgramSettings;
class TViewerHost;
struct TSettingsStore;

// A colour field: clicking it opens the colour dialog with its colour.
class TColorPanel : public QFrame {
    Q_OBJECT
public:
    explicit TColorPanel(QWidget* parent);
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // Replaces the colour dialog (tests); an empty chooser restores it.
    using TColorChooser = std::function<QColor(const QColor& current, QWidget* owner)>;
    static TColorChooser SetColorChooser(TColorChooser chooser);

protected:
    void mousePressEvent(class QMouseEvent* event) override;

private:
    QColor color_;
};

// What the window reaches of the main window besides the viewer frame.
struct TOptionsHost {
    TViewerHost* Host = nullptr;
    TSettingsStore* Store = nullptr;
    // Null until the viewer exists.
    std::function<TFImageViewer*()> Viewer;
    std::function<void()> ApplyTopMost;
    // Called after OK stored the settings (the theme and the menus follow the settings).
    std::function<void()> SettingsApplied;
    QString ProgramFolder;
    // The program file the associations open.
    QString ProgramFile;
    // The system scaler ("BiFant (Fastest)") is offered.
    bool SystemScaler = false;
    // Null: associations are not offered.
    std::shared_ptr<TFileAssociations> Associations;
};

class TFOptions : public TTntForm {
    Q_OBJECT
public:
    enum TPage {
        PageViewer,
        PageZoom,
        PageMagnifier,
        PageArchives,
        PageJpeg,
        PageRaw,
        PageCms,
        PageAssociations,
        PageExternalPrograms,
        PageMusic,
        PageCount
    };

    TFOptions(TOptionsHost host, QWidget* owner);
    ~TFOptions() override;

    // Selects the page (0 to 9; another value keeps the page shown last) and shows the window
    // modal over the main window. Returns at once; Accepted() tells how it closed.
    void ShowPage(int page);
    // 1 after a completed OK, 0 while shown or after Cancel.
    int Tag() const { return tag_; }
    // The associations are being read (the page waits for them) or written (after OK).
    bool AssociationsBusy() const;

    QTabWidget* Pages() const { return pages_; }
    // A control by its name ("ChkUseCMS", "ListView", ...).
    template <typename T>
    T* Control(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    void BntOKClick();
    void BntCancelClick();
    void BntResetClick();

    // The list pages (optionslists.cpp).
    void BntExAddClick();
    void ChooseAProgram();
    void BntExEditClick();
    void BntExDelClick();
    void BntExClearClick();
    void BntExUpClick();
    void BntExDnClick();
    void BntMp3AddClick();
    void BntMp3RemoveClick();
    void BntMp3ClearClick();
    void BntMp3UpClick();
    void BntMp3DownClick();
    void UpdateExButtons();
    void UpdateMp3Buttons();
    // Plays the music page's rows from the selected one, or stops them (the page's Play button).
    void BntMp3PlayClick();
    // Null until the first Play.
    class TMusicPlayer* MusicPlayer() const {
        return player_;
    }

protected:
    void keyPressEvent(class QKeyEvent* event) override;
    void closeEvent(class QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TProgramSettings& S() const;
    TFImageViewer* Viewer() const;
    void BuildViewerPage();
    void BuildZoomPage();
    void BuildMagnifierPage();
    void BuildArchivesPage();
    void BuildJpegPage();
    void BuildRawPage();
    void BuildCmsPage();
    void BuildAssociationsPage();
    void BuildExternalProgramsPage();
    void BuildMusicPage();
    QWidget* AddPage(const QString& caption, QWidget* content);
    QCheckBox* Check(QWidget* parent, const char* name, const QString& caption);
    QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items);
    TColorPanel* ColorField(QWidget* parent, const char* name);

    void FormShow();
    void LoadControls();
    void ReadAssociations();
    void ApplyAssociations();
    void FillLists();
    void StoreLists();
    void UpdateVisibility();
    void PagesChange(int index);
    bool AskYesNo(const QString& text);
    void AppendProgramRow(const QString& name, const QString& path, const QString& parameters);
    void AppendMusicRow(const QString& path);
    void MoveRow(QTreeWidget* list, int delta);
    void RemoveSelectedRow(QTreeWidget* list);
    bool EditSelectedProgram();
    QString MultiInstanceMarker() const;

    TOptionsHost host_;
    QTabWidget* pages_ = nullptr;
    QPushButton* bntReset_ = nullptr;
    QPushButton* bntOK_ = nullptr;
    QPushButton* bntCancel_ = nullptr;
    QTreeWidget* listView_ = nullptr;
    QTreeWidget* listViewMp3_ = nullptr;
    TMusicPlayer* player_ = nullptr;
    int tag_ = 0;
    int lastPage_ = 0;
    bool associationsSeen_ = false;
    bool exChanged_ = false;
    bool mp3Changed_ = false;
    bool editing_ = false;
    // The remembered association of each extension, once read.
    std::map<QString, bool> associated_;
    bool associationsKnown_ = false;
    // A child: it ends its worker after the window's own members are gone.
    TAssociationJobs* associationJobs_ = nullptr;
};

} // namespace orbipix
