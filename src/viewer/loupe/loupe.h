// TLoupe: the magnifier over the image view. A child of the view's viewport, either a square of
// a fixed side centred on the pointer or the whole view; it draws the part of the picture under
// the pointer from a magnified copy made once per picture (or, 1:1 and without transparency,
// straight from the picture). Showing, hiding and the reveal delay belong to the viewer frame;
// this class knows the geometry and the pixels. User-interface thread only.
#pragma once

#include <cstdint>

#include <QImage>
#include <QPoint>
#include <QWidget>

class QPainter;

#include "imaging/container/iedefs.h"
#include "viewer/loupe/loupegeometry.h"

namespace orbipix {

class TIEBitmap;
class TImagoView;

struct TLoupeSettings {
    // Stored values as the settings keep them; LoupeFactorFromSetting and LoupeSideFromSetting
    // read them.
    int32_t Zoom = 20;
    int32_t Size = 0;
    // 0 rectangle, 1 rounded rectangle, 2 ellipse (not for the whole-view loupe).
    int32_t Shape = 0;
    TColor Background = 0;
    bool Smooth = true;
};

class TLoupe : public QWidget {
    Q_OBJECT
public:
    explicit TLoupe(TImagoView& view);

    // Sizes and shapes the loupe for the settings, prepares the copy when it is needed and not
    // current, and places the loupe on the point (viewport coordinates). Stays hidden.
    void Open(QPoint point, const TLoupeSettings& settings);
    // The loupe's point: a sized loupe is centred on it; the loupe repaints.
    void Follow(QPoint point);
    // Builds the magnified copy unless a current one exists (force: always).
    void Prepare(bool force);
    // Forgets the copy.
    void Invalidate();
    // The shown picture changed (a step, an edit): the scale is worked out again and the copy
    // made again when it is needed and no longer current.
    void Retarget();

    bool FullView() const { return side_ == 0; }
    // The scale of the copy for the shown picture, as the last Open worked it out.
    double Scale() const { return scale_; }
    // Whether the picture's point under the loupe's point lies on the picture.
    bool PointOnPicture(QPoint point) const;
    // The loupe's point (viewport coordinates).
    QPoint Point() const { return point_; }
    // Pointer moves counted since Open.
    int32_t Moves() const { return moves_; }
    // The last paint's source origin (-1, -1 when none yet) and destination offset.
    QPoint LastSourceOrigin() const { return lastSource_; }
    QPoint LastDestOffset() const { return lastDest_; }
    // The copy the paints draw from; null when they draw from the picture itself.
    const QImage& MagnifiedCopy() const { return copy_; }
    // What one paint draws, for the current point (the paint event and the benchmark).
    TLoupePaint Plan() const;
    // Draws the loupe's picture into an image of the loupe's size.
    void Render(QImage& target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyShape();
    void Draw(QPainter& painter);
    bool CopyIsCurrent() const;
    // What the copy (or the decision to draw straight from the picture) was made for.
    void NotePrepared(const TIEBitmap* picture);
    // The copy's source rectangle as an image ready to draw; null when nothing is drawn.
    QImage SourcePart(const TLoupePaint& plan) const;

    TImagoView& view_;
    TLoupeSettings settings_;
    int32_t side_ = 0;
    double scale_ = 1;
    QPoint point_{-1, -1};
    QPoint paintedPoint_{-1, -1};
    int32_t moves_ = 0;
    QPoint lastSource_{-1, -1};
    QPoint lastDest_{0, 0};
    // The magnified copy (24-bit, transparency blended) and what it was made from.
    QImage copy_;
    bool prepared_ = false;
    const TIEBitmap* copySource_ = nullptr;
    uint64_t copyVersion_ = 0;
    double copyScale_ = 0;
    bool copySmooth_ = false;
    TColor copyBackground_ = 0;
};

} // namespace orbipix
