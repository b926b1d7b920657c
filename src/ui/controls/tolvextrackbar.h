// The program's slider: a click on the channel jumps the thumb to the clicked point (and starts
// dragging it) instead of paging. Keys move by `LineSize` and `PageSize` as a classic track bar
// does: Left/Up and Page Up lower the position, Right/Down and Page Down raise it, Home and End
// go to the ends; a vertical bar has its minimum at the top. `Tag` 17539 turns the jump off.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QSlider>

namespace orbipix {

// The `Tag` that makes the slider page like a plain track bar.
constexpr int32_t kTrackBarPlainTag = 17539;

class TTolvexTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTolvexTrackBar(QWidget* parent = nullptr);
    explicit TTolvexTrackBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    int32_t Min() const { return minimum(); }
    void SetMin(int32_t value) { setMinimum(value); }
    int32_t Max() const { return maximum(); }
    void SetMax(int32_t value) { setMaximum(value); }
    int32_t Position() const { return value(); }
    void SetPosition(int32_t value) { setValue(value); }
    int32_t LineSize() const { return singleStep(); }
    void SetLineSize(int32_t value) { setSingleStep(value); }
    int32_t PageSize() const { return pageStep(); }
    void SetPageSize(int32_t value) { setPageStep(value); }
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }

    // The thumb and the channel as the style lays them out.
    QRect ThumbRect() const;
    QRect ChannelRect() const;
    // The position a click at this point of the channel jumps to (none outside the channel or
    // inside the thumb).
    std::optional<int32_t> JumpPosition(const QPoint& point) const;

    // No focus rectangle until the keyboard is used on the bar.
    void HideFocusCues();
    bool FocusCuesHidden() const { return focusCuesHidden_; }

    std::function<void(QObject*)> OnMouseEnter;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int32_t tag_ = 0;
    bool focusCuesHidden_ = false;
};

} // namespace orbipix
