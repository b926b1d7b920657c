// A progress bar the program paints itself: a rounded, bevelled frame, its own bar and
// background colours and an optional centred text or percentage. `Tag` 555 (gray theme) or 666
// (dark theme) picks the skinned corner colours. User-interface thread only.
#pragma once

#include <cstdint>

#include <QWidget>

namespace orbipix {

class TMyProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TMyProgressBar(QWidget* parent = nullptr);

    QColor BarColor() const { return barColor_; }
    void SetBarColor(const QColor& colour);
    QColor BKColor() const { return bkColor_; }
    void SetBKColor(const QColor& colour);
    int32_t Space() const { return space_; }
    void SetSpace(int32_t space);
    int32_t Style() const { return style_; }
    void SetStyle(int32_t style);
    int32_t Min() const { return min_; }
    void SetMin(int32_t value);
    int32_t Max() const { return max_; }
    void SetMax(int32_t value);
    int32_t Position() const { return position_; }
    // Clamped to [`Min`, `Max`]; a visible bar repaints at once.
    void SetPosition(int32_t value);
    // "%" asks for the percentage; any other text is drawn as it is.
    QString ProgressText() const { return progressText_; }
    void SetProgressText(const QString& text);
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag);

    // The text drawn over the bar now (empty: none).
    QString ShownText() const;
    // The x where the bar's colour ends (3 when nothing is filled).
    int32_t BarEnd() const;

    QSize sizeHint() const override { return QSize(100, 18); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor barColor_{57, 191, 95};
    QColor bkColor_;
    int32_t space_ = 0;
    int32_t style_ = 0;
    int32_t min_ = 0;
    int32_t max_ = 100;
    int32_t position_ = 0;
    QString progressText_;
    int32_t tag_ = 0;
};

} // namespace orbipix
