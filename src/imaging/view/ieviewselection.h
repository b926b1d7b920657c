// The selection of an image view: the outline polygons in image coordinates and the 1-bit mask
// of the image's size that decides what is selected, the operations that build, move and resize
// them, the crawling outline with its grips, and the selection stream. The view owns one and
// forwards its selection methods to it; the selection reads the view's geometry and repaints it.
#pragma once

#include <cstdint>
#include <vector>

#include <QPoint>
#include <QRect>
#include <Qt>

#include "imaging/container/iemask.h"
#include "imaging/view/ieview.h"

class QImage;
class QPainter;

namespace orbipix {

class TImagoView;
class TIEBitmap;
class TStream;

// What a selection allows and how it is drawn (a set of flags).
enum TIESelectionOption : uint32_t {
    iesoAnimated = 1u << 0,   // the outline crawls
    iesoSizeable = 1u << 1,   // rectangle grips may be dragged
    iesoMoveable = 1u << 2,   // the selection may be dragged
    iesoFilled = 1u << 3,     // the selected area is drawn filled
    iesoCutBorders = 1u << 4, // a moved selection is cut at the image border, not stopped
    iesoMarkOuter = 1u << 5,  // the area outside a rectangular selection is darkened
    iesoCanScroll = 1u << 6,  // dragging a selection scrolls the view at the border
    iesoSelectTranspLayers = 1u << 7
};
using TIESelectionOptions = uint32_t;

// Whether coordinates given to Select and AddSelectPoint are client or image coordinates.
enum TIESelectionBase : uint8_t { iesbClientArea, iesbBitmap };

// Grips of a rectangular selection: corners 1 top-left, 2 top-right, 3 bottom-right,
// 4 bottom-left; sides 5 left, 6 right, 7 top, 8 bottom.
using TIEGrip = int32_t;

// The selection outline: polygons in image coordinates, separated by break points, with the
// state of its crawling dashes. A rectangle is the four points (x1, y1), (x2, y1), (x2, y2),
// (x1, y2) with x2 and y2 one past the last selected column and row.
struct TIESelectionPolygon {
    static constexpr int32_t Break = 1048575;
    std::vector<QPoint> Points;
    TColor ColorA = 0x000000; // black
    TColor ColorB = 0xFFFFFF; // white
    bool Animated = true;
    bool Shown = true;
    int32_t Phase = 0; // 0 .. 9
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    bool HasBox = false; // a point that is not a break was added
    bool Sizeable = true;

    int32_t Count() const { return int32_t(Points.size()); }
    static bool IsBreak(const QPoint& p) { return p.x() == Break && p.y() == Break; }
    void Clear();
    void Add(QPoint p);
    void AddBreak();
    // Recomputes the bounding box from the points (breaks skipped).
    void UpdateBox();
};

class TIEViewSelection {
public:
    explicit TIEViewSelection(TImagoView& view) : view_(view) {}
    TIEViewSelection(const TIEViewSelection&) = delete;
    TIEViewSelection& operator=(const TIEViewSelection&) = delete;

    // The view's selection methods (imagoview.h says what each does); coordinates are client
    // or image coordinates as the selection base says.
    TIESelectionOptions SelectionOptions() const { return selectionOptions_; }
    void SetSelectionOptions(TIESelectionOptions value);
    TIESelectionBase SelectionBase() const { return selectionBase_; }
    void SetSelectionBase(TIESelectionBase value) { selectionBase_ = value; }
    bool Selected() const { return selected_; }
    void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op);
    void AddSelectPoint(int32_t x, int32_t y);
    void AddSelectBreak();
    void EndSelect(bool shift);
    void MaskFromPolygon();
    void ClearSelection(bool restoreCursor);
    void SelectMagicWand(int32_t x, int32_t y, int32_t op);
    int32_t MoveSelection(int32_t hit, int32_t dx, int32_t dy);
    void OffsetSelection(int32_t dx, int32_t dy);
    int32_t GetSelectionLeft();
    int32_t GetSelectionTop();
    int32_t GetSelectionRight();
    int32_t GetSelectionBottom();
    bool IsPointInSelection(int32_t x, int32_t y);
    const TIESelectionPolygon& Polygon() const { return polygon_; }
    bool IsSelectionRectangle() const;
    double SelectionAspectRatio() const { return selectionAspectRatio_; }
    void SetSelectionAspectRatio(double ratio);
    void SetSelectionColorA(TColor colour);
    void SetSelectionColorB(TColor colour);
    void CopySelectionToBitmap(TIEBitmap& target);
    void SaveSelection(TStream& stream);
    bool LoadSelection(TStream& stream);
    void PushSelection();
    bool PopSelection();
    int32_t SelectionStackSize() const { return int32_t(selectionStack_.size()); }
    void ZoomToSelection(bool keepSelection);
    TIEGrip GetGripAt(int32_t x, int32_t y, Qt::KeyboardModifiers shift);
    int32_t GetSelectionHit(int32_t x, int32_t y, Qt::KeyboardModifiers shift);
    TIEGrip ResizeSelectionByGrip(TIEGrip grip, int32_t x, int32_t y, bool keepRatio);
    TIEMask& Mask() { return mask_; }

    // What the view's gestures, painting and timer use.
    void SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool anchored, bool keepInside,
                    bool square, int32_t op);
    void SelectRoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius,
                         int32_t op);
    void SelectEllipse(int32_t ax, int32_t ay, int32_t px, int32_t py, Qt::KeyboardModifiers shift);
    bool GestureInProgress() const;
    void ShowOutline();
    // Advances the dash phase on a timer tick and repaints the outline.
    void DrawSelection(bool fromTimer);
    bool SelectionAnimating() const;
    // The outline, grips and thirds grid drawn over the window.
    void PaintSelection(QPainter& painter);
    // The fill and the outer marking drawn into the back buffer.
    void PaintSelectionToBackBuffer(QImage& target);
    void FireSelectionEvent(const TNotifyEvent& event);
    QRect SelectionClientRect();
    void EnsureMaskSize();

private:
    // The view's gestures drive the selection's state directly.
    friend class TImagoView;

    void DrawDashedLine(QPainter& painter, QPoint a, QPoint b, int32_t& counter,
                        const TIESelectionPolygon& record);

    TImagoView& view_;
    TIESelectionPolygon polygon_;
    TIEMask mask_;
    TIESelectionOptions selectionOptions_ =
        iesoAnimated | iesoSizeable | iesoMoveable | iesoCanScroll;
    TIESelectionBase selectionBase_ = iesbClientArea;
    bool selected_ = false;
    double selectionAspectRatio_ = -1.0;
    std::vector<std::vector<uint8_t>> selectionStack_;
    bool polygonInProgress_ = false, lassoInProgress_ = false, rectInProgress_ = false,
         ellipseInProgress_ = false;
    TIEGrip draggedGrip_ = 0;
    int32_t selectionHit_ = -1;
    bool movingRect_ = false;
    int32_t gripStart_[4] = {0, 0, 0, 0}; // the box when a grip drag began (L0, T0, R0, B0)
    TIESelectionBase callerSelectionBase_ = iesbClientArea;
    bool outlineRepaint_ = false; // a repaint asked for by the outline's timer alone
};

} // namespace orbipix
