// The side panel shown while an archive is open: the count of its images with a close button, its
// folder tree, and the members of the folder shown as a thumbnail grid or a plain list, with a
// status line and the thumbnails' progress. Thumbnails are made on pool workers (never on the
// window's thread), the cells on screen first, and make way while the viewer loads the picture
// to show. Clicking a member shows it; the panel follows the position the viewer shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QAbstractItemView;
class QFontMetrics;
class QLabel;
class QListWidget;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace orbipix {

class TArchiveThumbCache;
class TFImageViewer;
class TImagoMView;
class TThumbGridFiller;
class TViewerHost;

// The text drawn under a thumbnail: the name itself when it is at most `fullWidth` wide, else the
// longest prefix (whole characters, a surrogate pair never split, a stray surrogate dropped)
// that with "..." fits `cutWidth`, followed by "...".
QString ShortenThumbName(const QString& name, const QFontMetrics& metrics, int fullWidth,
                         int cutWidth);

// The colours a theme gives the panel's surroundings (the window's skin colours).
struct TArchivePanelTheme {
    bool Dark = false; // the dark or the gray theme
    bool Gray = false;
    QColor Window;   // the window behind the panel
    QColor Text;     // labels on it
    QColor Panel;    // the panel's own parts
    QColor ListText; // tree and list texts
};

class TArchivePanel : public QWidget {
    Q_OBJECT
public:
    TArchivePanel(TFImageViewer& viewer, TViewerHost& host, QWidget* parent = nullptr);
    ~TArchivePanel() override;

    TImagoMView* Grid() const { return grid_; }
    QListWidget* List() const { return list_; }
    QTreeWidget* Tree() const { return tree_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* NameLabel() const { return nameLabel_; }
    QLabel* StatusLabel() const { return status_; }
    QAbstractButton* ThumbnailButton() const { return thumbButton_; }
    QAbstractButton* ListButton() const { return listButton_; }
    QAbstractButton* CloseButton() const { return closeButton_; }

    // Runs on the worker before each member's thumbnail is made (tests slow the work down).
    static std::function<void(int32_t index)> WorkerTestHook;

    // Thumbnails are being made (or wait for a pause to end).
    bool ThumbnailsBusy() const;
    bool ThumbnailsPaused() const;
    // Stops making thumbnails; the loads running end on their own threads and hand nothing
    // over. How long that took, the last time work was stopped.
    void StopThumbnails();
    double LastStopMs() const { return lastStopMs_; }
    // How many thumbnails of the archive shown are kept for its folders shown again.
    int32_t KeptThumbnails() const;
    // Shows or hides the panel as the settings ask (archive mode only).
    void LayoutPanel();
    // Hides the panel (the close button); in the window, the setting remembers it.
    void ClosePanel();
    // In full screen the panel floats at the screen's left edge, shown only while the full-screen
    // window reveals it; its close button is hidden there.
    void SetEdgeMode(bool on);
    void ShowAtEdge(bool show);
    bool EdgeMode() const { return edgeMode_; }
    // The menu's "Show Archive File List": turns the setting over and lays the panel out.
    void ToggleShown();
    // Takes the theme's colours (the bright theme gives the panel's own light colours back).
    void ApplyTheme(const TArchivePanelTheme& theme);
    // Scrolls the grid so that the selected thumbnail is in sight.
    void ScrollThumbIntoView();

signals:
    // Every thumbnail of the folder shown reached the grid.
    void ThumbnailsDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ArchiveChanged();
    void FillTree();
    void FillFolder(int32_t node);
    void FollowPosition();
    void UpdatePause();
    void TreeNodeChosen(QTreeWidgetItem* item);
    void GridSelected(int32_t index);
    void ListClicked();
    void ShowThumbnails(bool thumbnails);
    void DrawName(int32_t index, int32_t x, int32_t y, class QPainter& canvas);
    void ApplyColumns();
    void KeepTreeHighlight();
    // A finger's drag on the list or the tree scrolls it; a tap chooses the row.
    bool TouchPan(QAbstractItemView* view, QEvent* event);
    QPoint panStart_;
    int panStartValue_ = 0;
    bool panMoved_ = false;

    TFImageViewer& viewer_;
    TViewerHost& host_;
    QWidget* namePanel_ = nullptr;
    QWidget* statusBar_ = nullptr;
    bool darkNames_ = false;
    uint32_t brightGridBackground_ = 0;
    QLabel* nameLabel_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QSplitter* split_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    // The tree's item of each listing node, by node number.
    std::vector<QTreeWidgetItem*> nodeItems_;
    QStackedWidget* stack_ = nullptr;
    QListWidget* list_ = nullptr;
    TImagoMView* grid_ = nullptr;
    QAbstractButton* thumbButton_ = nullptr;
    QAbstractButton* listButton_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::unique_ptr<TThumbGridFiller> filler_;
    // The thumbnails made in the archive shown; shared with the workers making them.
    std::shared_ptr<TArchiveThumbCache> thumbCache_;
    QString archivePath_;
    int32_t shownFolder_ = -1;
    bool loadBusy_ = false;
    bool following_ = false;
    bool sized_ = false;
    bool treeSized_ = false;
    bool edgeMode_ = false;
    double lastStopMs_ = 0;
};

} // namespace orbipix
