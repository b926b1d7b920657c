// The board's flat picture button (the Bold and Italic buttons of its Text page): a light
// cut-corner frame while the pointer is over it, a sunken face while it is down, the picture
// centred. User-interface thread only.
#pragma once

#include <cstdint>

#include <QRect>

#include "ui/controls/pngbuttons.h"

class QPainter;

namespace orbipix {

// A down button with this tag shows the hover frame instead of the sunken face.
constexpr int32_t kSpeedButtonHoverWhenDownTag = 6351;

// A closed outline of the rectangle whose left corners are cut by a and right ones by b, R and B
// being its last column and row:
//
//      (L+a,T) ------- (R-b,T)
//     .                       .
//  (L,T+a)                 (R,T+b)
//     |                       |
//  (L,B-a)                 (R,B-b)
//     .                       .
//      (L+a,B) ------- (R-b,B)
void DrawCutCornerFrame(QPainter& painter, const QRect& rect, int32_t a, int32_t b);

class TTolvexPngSpeedButton : public TPngSpeedButton {
    Q_OBJECT
public:
    explicit TTolvexPngSpeedButton(QWidget* parent = nullptr);

    // Not flat: the inherited look.
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawHoverFrame(QPainter& painter);

    bool flat_ = true;
    int32_t tag_ = 0;
};

} // namespace orbipix
