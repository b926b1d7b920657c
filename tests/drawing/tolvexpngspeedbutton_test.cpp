#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>

#include <gtest/gtest.h>

#include "drawing/widgets/tolvexpngspeedbutton.h"

namespace orbipix {
namespace {

// A 4x4 picture, red with a blue top-left pixel, so that its place shows in a grab.
QImage Picture() {
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    picture.setPixelColor(0, 0, Qt::blue);
    return picture;
}

struct TButtonLook {
    QColor corner;    // (1, 1): on the outer outline's cut when a frame is drawn
    QColor edge;      // (5, 0): the top edge
    QColor face;      // (3, 10): inside, beside the picture
    QPoint pictureAt; // where the blue pixel landed
};

TButtonLook Look(TTolvexPngSpeedButton& button) {
    const QImage shot = button.grab().toImage();
    TButtonLook look{shot.pixelColor(1, 1), shot.pixelColor(5, 0), shot.pixelColor(3, 10), {}};
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(Qt::blue))
                look.pictureAt = {x, y};
    return look;
}

void Hover(TTolvexPngSpeedButton& button) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
}

TEST(TTolvexPngSpeedButton, FramesByState) {
    auto make = [] {
        auto button = std::make_unique<TTolvexPngSpeedButton>();
        button->resize(24, 22);
        button->SetPngImage(Picture());
        button->SetGroupIndex(1);
        button->SetAllowAllUp(true);
        return button;
    };
    // Not hovered, not down: only the picture, centred.
    auto plain = make();
    const TButtonLook idle = Look(*plain);
    EXPECT_EQ(idle.pictureAt, QPoint(10, 9));
    const QColor background = idle.edge;
    EXPECT_EQ(idle.corner, background);

    auto hovered = make();
    Hover(*hovered);
    ASSERT_TRUE(hovered->Hot());
    const TButtonLook hover = Look(*hovered);
    EXPECT_EQ(hover.pictureAt, QPoint(10, 9));
    EXPECT_EQ(hover.edge, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(hover.face, background);

    auto pressed = make();
    pressed->SetDown(true);
    const TButtonLook down = Look(*pressed);
    EXPECT_EQ(down.pictureAt, QPoint(11, 10));
    EXPECT_EQ(down.face, QColor(0xFA, 0xFA, 0xFA));

    // Down with the hover tag: the hover frame, the picture still one pixel further.
    auto tagged = make();
    tagged->SetTag(kSpeedButtonHoverWhenDownTag);
    tagged->SetDown(true);
    const TButtonLook taggedLook = Look(*tagged);
    EXPECT_EQ(taggedLook.pictureAt, QPoint(11, 10));
    EXPECT_EQ(taggedLook.edge, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(taggedLook.face, background);
}

} // namespace
} // namespace orbipix
