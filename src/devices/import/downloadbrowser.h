// "Which files do you want to download?": the listed files of an import as a thumbnail grid, all
// selected at first. Clicks with Shift or Ctrl, "All", "None" and a finger swipe across the
// thumbnails narrow the choice; the captions show the file names or the dates.
#pragma once

#include <vector>

#include <QImage>
#include <QPoint>
#include <QTimer>

#include "common/systemhelpers.h"
#include "common/widgets/wideforms.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

namespace orbipix {

class TProgramSettings;

class TDownloadBrowser : public TTntForm {
    Q_OBJECT
public:
    TDownloadBrowser(TProgramSettings* settings, QWidget* owner);

    // "%1% selected" with the number filled in.
    QString CountText;

    void AppendImage(const QImage& thumbnail, const QString& name, TDateTime date);
    void SelectAll();
    // Closed with OK while at least one image was selected.
    bool Result() const { return result_; }
    std::vector<int> SelectedIndexes() const;
    int SelectedCount() const;

    QLabel* Label2 = nullptr;
    QListWidget* MView1 = nullptr;
    QPushButton* BntAll = nullptr;
    QPushButton* BntNone = nullptr;
    QRadioButton* ChkFilename = nullptr;
    QRadioButton* ChkDateTime = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QTimer Timer1;

    void ShowCount();
    void done(int result) override;

    // The caption under a thumbnail: the name (shortened with ".." to fit 110 pixels) or the date.
    static QString ThumbCaption(const QString& name, TDateTime date, bool showName,
                                const QFontMetrics& metrics);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChkFilenameClick();
    bool HandleTouch(QEvent* event);
    void SwipeHit(QListWidgetItem* item);
    void EndSwipe();

    struct Image {
        QString Name;
        TDateTime Date = 0;
    };
    TProgramSettings* settings_;
    std::vector<Image> images_;
    bool result_ = false;
    // Swipe state
    bool touching_ = false;
    bool anchorSet_ = false;
    QPoint touchDown_;
    QPoint anchor_;
    QPoint segmentStart_;
    QPoint segmentEnd_;
    int leftTravel_ = 0;
    int rightTravel_ = 0;
    int verticalTravel_ = 0;
    int movedTotal_ = 0;
    QListWidgetItem* lastHit_ = nullptr;
    QListWidgetItem* firstHit_ = nullptr;
    int imagesHit_ = 0;
    bool selectionMade_ = false;
};

} // namespace orbipix
