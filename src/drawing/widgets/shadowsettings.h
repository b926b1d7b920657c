// The small modal window in which the user edits the four shadow values of one tool page of the
// drawing board: horizontal and vertical offset, blur and darkness. User-interface thread only.
#pragma once

#include <cstdint>

#include <QDialog>

#include "drawing/settings/textboardsettings.h"

class QLabel;
class QPushButton;

namespace orbipix {

class TMySpinEdit;
class TTolvexTrackBar;

// The tag of the Reset button that selects the small offsets (1, 1, blur 2).
constexpr int32_t kShadowResetSmallTag = 112;

class TShadowSettings : public QDialog {
    Q_OBJECT
public:
    explicit TShadowSettings(QWidget* owner = nullptr);

    void LoadValues(const ShadowValues& values);
    // Offsets and blur from their boxes, darkness from the slider.
    void StoreValues(ShadowValues& values) const;

    // Set by OK.
    bool Accepted() const { return accepted_; }
    // The darkness Reset gives: 60, 85 or 100; any other tag gives 80.
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }
    // kShadowResetSmallTag: Reset gives the small offsets.
    int32_t ResetTag() const { return resetTag_; }
    void SetResetTag(int32_t tag) { resetTag_ = tag; }

    TMySpinEdit* HDValue() const { return hdValue_; }
    TMySpinEdit* VDValue() const { return vdValue_; }
    TMySpinEdit* BValue() const { return bValue_; }
    TTolvexTrackBar* IntensitySlider() const { return intensitySlider_; }
    TMySpinEdit* IntensityEdit() const { return intensityEdit_; }
    QPushButton* BntReset() const { return bntReset_; }
    QPushButton* BntOK() const { return bntOK_; }
    QPushButton* BntCancel() const { return bntCancel_; }

    // The page's reset values as the board sets the two tags: Pencil, Line, Rectangle and Oval
    // 2, 2, 3, 85; Highlighter, Line Highlighter, Text and Emoji 1, 1, 2, 80; the rest 2, 2, 3,
    // 80.
    void BntResetClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void IntensitySliderChange();
    void IntensityEditChange();
    void BntOKClick();

    TMySpinEdit* hdValue_;
    TMySpinEdit* vdValue_;
    TMySpinEdit* bValue_;
    TTolvexTrackBar* intensitySlider_;
    TMySpinEdit* intensityEdit_;
    QPushButton* bntReset_;
    QPushButton* bntOK_;
    QPushButton* bntCancel_;
    bool accepted_ = false;
    // The slider and the darkness box follow each other only once the window is up.
    bool ready_ = false;
    int32_t tag_ = 0;
    int32_t resetTag_ = 0;
};

} // namespace orbipix

namespace orbipix {

// The caller's round: loads the values, sets the two tags, shows the window modally over the
// board and, when the user confirms, stores the values back. True when they were confirmed.
bool EditShadowValues(QWidget* board, ShadowValues& values, int32_t darknessTag, int32_t resetTag);

} // namespace orbipix
