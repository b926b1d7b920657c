// The program's panel: a caption panel whose frame is chosen by a numbered `Style`, standard
// bevels in the bright theme and flat grey frames in the gray and dark themes. Its colour is the
// palette's window colour, its caption colour the palette's window-text colour.
#pragma once

#include <cstdint>

#include <QWidget>

namespace orbipix {

enum TBevelCut : int32_t { bvNone, bvLowered, bvRaised, bvSpace };

class TMyPanel : public QWidget {
    Q_OBJECT
public:
    explicit TMyPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QColor Color() const;
    void SetColor(const QColor& colour);
    // Horizontal placement of the caption (left, right or centre).
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut cut);
    int32_t BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int32_t width);
    int32_t BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int32_t width);
    // Frame look: 0 standard bevels; 8, 15, 16, 18, 19, 20 the themes' flat frames.
    int32_t Style() const { return style_; }
    void SetStyle(int32_t style);
    int32_t TextMargin() const { return textMargin_; }
    void SetTextMargin(int32_t margin);
    // The dark colours of `Style` 8.
    bool Dark() const { return dark_; }
    void SetDark(bool dark);

    // The client rectangle left inside the frame.
    QRect InnerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect PaintFrame(QPainter* painter) const;

    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
    int32_t bevelWidth_ = 1;
    int32_t borderWidth_ = 0;
    int32_t style_ = 0;
    int32_t textMargin_ = 0;
    bool dark_ = false;
};

} // namespace orbipix
