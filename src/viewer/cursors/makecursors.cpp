// Draws the viewer's pointer images into PNG files in the current folder. Run again after a
// change and commit the PNGs; see README.md beside this file.
#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Each shape function paints one pointer on a fresh transparent square and returns it as an image;
// main passes each image to Save under the name its file gets. Filled shapes go through Outline,
// so they share one black edge, while lines and circles set their own pens. Coordinates are plain
// pixels on a 32 x 32 grid with y growing downwards, so a change of kSize alone moves the mirrored
// arrows but rescales nothing.
constexpr int kSize = 32;

QImage Blank() {
    // A new QImage holds uninitialised pixels, so the fill must come before any painting.
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void Outline(QPainter& p, const QPainterPath& path, QColor fill) {
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(fill);
    p.drawPath(path);
}

QImage Hand(bool closed) {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    hand.addRoundedRect(QRectF(8, 13, 17, 14), 5, 5);
    const int fingerTop = closed ? 10 : 4;
    // The two outer fingers start 2 lower and are 2 shorter, so all four end level: at y 17 when
    // open (4 + 13, 6 + 11), at 18 when closed. Both lie below the palm's top at 13, so the
    // fingers join it.
    for (int i = 0; i < 4; ++i)
        hand.addRoundedRect(QRectF(8.5 + i * 4, fingerTop + (i == 0 || i == 3 ? 2 : 0), 3.5,
                                   (closed ? 8 : 13) - (i == 0 || i == 3 ? 2 : 0)),
                            1.7, 1.7);
    if (!closed)
        hand.addRoundedRect(QRectF(3, 15, 8, 3.5), 1.7, 1.7); // thumb
    // Merging the overlapping pieces leaves one outer contour; unmerged, the palm's edges would
    // show through the fingers and the odd-even fill would leave holes.
    Outline(p, hand.simplified(), Qt::white);
    return image;
}

QImage Lens(bool plus) {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    // Drawn before the glass, whose rim then covers the handle's rounded inner end.
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(230, 240, 255, 220));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    if (plus) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    return image;
}

QImage Arrow(bool left, bool available) {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(3, 16);
    arrow.lineTo(15, 4);
    arrow.lineTo(15, 11);
    arrow.lineTo(29, 11);
    arrow.lineTo(29, 21);
    arrow.lineTo(15, 21);
    arrow.lineTo(15, 28);
    arrow.closeSubpath();
    // Mirrors x to 32 - x, so the tip moves from 3 to 29. Only the path is mapped, not the
    // painter, so the bar below slants the same way for both directions.
    if (!left)
        arrow = QTransform(-1, 0, 0, 1, kSize, 0).map(arrow);
    Outline(p, arrow, available ? QColor(255, 255, 255) : QColor(150, 150, 150, 200));
    if (!available) {
        // A bar across: no image that way.
        p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 26), QPointF(26, 6));
    }
    return image;
}

QImage Cross() {
    QImage image = Blank();
    QPainter p(&image);
    // The wide white lines go first; the thin black ones on top leave a white border that keeps
    // the cross visible on dark pictures.
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(16, 2, 16, 30);
    p.drawLine(2, 16, 30, 16);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(16, 2, 16, 30);
    p.drawLine(2, 16, 30, 16);
    return image;
}

QImage Spot() {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 7, 7);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(16, 16), 1.5, 1.5);
    return image;
}

QImage HourGlass() {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath glass;
    glass.moveTo(8, 4);
    glass.lineTo(24, 4);
    glass.lineTo(17, 16);
    glass.lineTo(24, 28);
    glass.lineTo(8, 28);
    glass.lineTo(15, 16);
    glass.closeSubpath();
    Outline(p, glass, QColor(255, 230, 150));
    return image;
}

// A tool held at an angle with its tip at the bottom left.
QImage Tool(QColor body, bool round) {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shift must precede the turn: the tip at (0, 0) then lands on (2, 30), and the far end
    // (34, 0) near (26, 6).
    p.translate(2, 30);
    p.rotate(-45);
    QPainterPath tool;
    tool.moveTo(0, 0);
    tool.lineTo(7, -4);
    tool.lineTo(34, -4);
    tool.lineTo(34, 4);
    tool.lineTo(7, 4);
    tool.closeSubpath();
    if (round)
        tool.addEllipse(QPointF(34, 0), 5, 5);
    Outline(p, tool.simplified(), body);
    return image;
}

bool Save(const QImage& image, const char* name) {
    return image.save(QString::fromUtf8(name) + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The chain stops at the first failed save: later images are not written, earlier files stay,
    // and the exit code is 1.
    const bool ok = Save(Hand(false), "crMyOpenHand") && Save(Hand(true), "crMyCloseHand") &&
                    Save(Lens(false), "crMyManifier") && Save(Lens(true), "crMyZoom") &&
                    Save(Arrow(true, true), "crMyLeftArrowC") &&
                    Save(Arrow(true, false), "crMyLeftArrowB") &&
                    Save(Arrow(false, true), "crMyRightArrowC") &&
                    Save(Arrow(false, false), "crMyRightArrowB") && Save(Cross(), "crMyCross") &&
                    Save(Spot(), "crMySpot") && Save(HourGlass(), "crMyHourGlass") &&
                    Save(Tool(QColor(255, 220, 120), false), "crMyPen") &&
                    Save(Tool(QColor(180, 220, 255), false), "crMyFreeHand") &&
                    Save(Tool(QColor(220, 220, 220), true), "crMySwallow");
    return ok ? 0 : 1;
}
