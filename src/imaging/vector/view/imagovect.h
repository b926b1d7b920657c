// The vector layer's view: an image view that owns a vector object store and lets the mouse
// draw new objects, select them, move and resize them by their grips. The objects themselves
// are painted by the layer rendering, reached through DrawObjects; the grips of the selection
// and the outlines of a shape being dragged out are painted here.
//
// Coordinates: "view" points are the viewport's client pixels, "bitmap" points the image's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "imaging/vector/ievectstore.h"
#include "imaging/view/imagoview.h"

class QPainter;

namespace orbipix {

class TIEVLayerPainter;
class TIEVTextEditing;

// Grip styles of DrawGrip.
enum TIEVGripStyle : int32_t {
    gsCorner = 0,     // corners, sides, angle points
    gsCentre = 1,     // centre mark
    gsCalloutBox = 2, // corners of a callout's text box
    gsTailTip = 3,    // tail tips and bases, lens connector
    gsTail2 = 4,      // second tail, highlighter handles
    gsLineHandle = 5, // a straight line's handle grips
    gsCurvePoint = 6, // a curved line's control points
    gsLensSource = 7, // a lens's source centre
};

// The point pct percent of the way from a to b (pct clamped to 0..100), rounded.
QPoint PercentPoint(QPoint a, QPoint b, double pct);

class TImagoVect : public TImagoView {
    Q_OBJECT
public:
    explicit TImagoVect(QWidget* parent = nullptr);
    ~TImagoVect() override;

    TIEVObjectStore& Store() { return store_; }
    const TIEVObjectStore& Store() const { return store_; }

    // ---- Seams to the layer rendering (unset: nothing drawn) ----
    // Paints the visible objects over the view's picture; rect is the viewport's client area.
    std::function<void(TImagoVect& view, QPainter& painter, const QRect& rect)> DrawObjects;
    // The pixel-alignment shift the drawing gives an object (unset: none).
    std::function<QPoint(const TIEVObjectRecord& record)> PixelAlignOffset;
    // Draws a ruler between two view points from the record's style at the scale 1 / zoom.
    std::function<void(QPainter& painter, const TIEVObjectRecord& record, QPoint from, QPoint to,
                       double scale)>
        DrawRulerPreview;
    // Draws an angle through three bitmap points (the unplaced ones already replaced).
    std::function<void(QPainter& painter, const TIEVObjectRecord& record,
                       const std::array<QPoint, 3>& points, double scale)>
        DrawAnglePreview;
    // The in-place text editor: opens on the object (hobj) and closes it.
    std::function<void(int32_t hobj)> RestartTextEdit;
    std::function<void()> EndTextEdit;

    // ---- The parts the view is built from (connected by the constructor) ----
    // Draws the objects over the picture (the default DrawObjects).
    TIEVLayerPainter& LayerPainter();
    // The in-place text editing (the default RestartTextEdit and EndTextEdit).
    TIEVTextEditing& TextEditing();
    // The object clipboard on the selection: copy and cut return the data's size (0: failed);
    // paste is false when the clipboard holds no objects.
    int64_t CopySelection();
    int64_t CutSelection();
    bool PasteObjects();
    // Zoom and scroll: the renderings kept at the old zoom go, the editor follows its object.
    void ViewChange(int32_t change) override;
    // Draws every object into the view's own image at 100 % (antialias: supersampled edges as
    // on the screen; keepAlpha: objects over transparent parts make them opaque, else only the
    // colour pixels change), then repaints and fires the image-change notice. The image keeps
    // its pixel format. False, with the image as it was, when there is no image or the drawing
    // fails; the objects stay in the store.
    bool MergeObjectsToBackground(bool antialias, bool keepAlpha);

    // ---- Options ----
    bool EditTextOnCreate = true;
    bool CreateOnClick = false;
    bool CenterOnClick = false;
    int32_t DefaultLineTextLength = 200;
    int32_t DefaultTextBoxWidth = 180;
    bool SelectOnMouseDown = true;
    bool AllowMoveOutside = true;
    bool RubberBandSelect = true;
    int32_t MaxPickDistance = -1; // view pixels; -1 no limit
    // The selection was not empty at the last press (the host may set it from OnMouseDown):
    // then a click with the text-box or picture tool makes nothing.
    bool SelectionAtPress = false;
    int32_t TouchTolerance = 0;
    // Program-wide drawing settings (the main window sets them at high DPI).
    double DpiDrawScale = 1.0;
    TColor GripOutlineColor = 0x1E1E1E;

    // ---- Events ----
    std::function<void(TImagoVect* sender, TIEVObjectKind kind)> OnBeforeNewObject;
    std::function<void(TImagoVect* sender, int32_t hobj)> OnNewObject;
    std::function<void(TImagoVect* sender, int32_t hobj, int32_t grip, int32_t& offsetX,
                       int32_t& offsetY)>
        OnObjectMoveResize;
    std::function<void(TImagoVect* sender, int32_t hobj)> OnObjectClick;
    std::function<void(TImagoVect* sender, int32_t hobj)> OnObjectDblClick;
    std::function<void(TImagoVect* sender, int32_t hobj)> OnObjectOver;
    // The caret of the text-box editor moved (the text style window follows it).
    std::function<void(TImagoVect* sender)> OnTextEditCursorMoved;
    // A text box being typed into grew by `growth` bitmap pixels (the box's height is set).
    std::function<void(TImagoVect* sender, int32_t hobj, int32_t growth)> OnTextHeightChange;
    // A drag of the length tool ended; the distance in the measure unit.
    std::function<void(TImagoVect* sender, double value)> OnDragLenEnd;
    // The measure hint's text may be changed before it is drawn.
    std::function<void(TImagoVect* sender, QString& text, double value)> OnMeasureHint;

    // ---- Measure hint ----
    QFont HintFont;
    QColor HintBrush{255, 255, 225};
    // The value in the measure unit, with the unit's name ("²" after it for an area).
    QString MeasureText(double value, bool area) const;
    bool MeasureHintShown() const { return hintShown_; }
    QString MeasureHintText() const { return hintText_; }
    QRect MeasureHintRect() const { return hintRect_; }
    // Shows the measure tools' hint at a view point (the view's centre when it is outside).
    void ShowMeasureHint(QPoint at);

    // ---- Geometry ----
    double ZoomFactor() const { return Zoom() / 100.0; }
    double DpiFactor() const { return store_.CreationDpi() / 96.0; }
    int32_t DpiScale(int32_t value) const { return store_.DpiScale(value); }
    // What the store's hit testing needs of this view now.
    TIEVHitContext HitContext();
    QPoint ToBitmap(QPoint view);
    QPoint ToView(QPoint bitmap);

    // ---- Picking and object events ----
    // The nearest object among all, by its distance in bitmap pixels; -3 when none is near
    // enough (distance then stays 2147483647.0 when no object qualified).
    int32_t FindObjectAtScreen(int32_t x, int32_t y, double& distance);
    // The grip of a selected object under the view point (3: its body), 0 when none.
    int32_t GetGripAt(int32_t x, int32_t y);
    void DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX, int32_t& offsetY);
    void DoObjectClick(int32_t hobj);
    void DoObjectDblClick(int32_t hobj);
    void DoObjectOver(int32_t hobj);
    // A byte option of the layer (1 from the start; the merge into a bitmap sets it while it
    // runs); setting it repaints.
    uint8_t LayerFlag() const { return layerFlag_; }
    virtual void SetLayerFlag(uint8_t value);
    static void GetPolylineScale(const TIEVObjectRecord& r, double& sx, double& sy);
    static void NormalizePolylineBounds(TIEVObjectRecord& r);

    // ---- Grips ----
    int32_t GripSize() const { return gripSize_; }
    int32_t GripReach() const { return gripReach_; }
    void DrawGrip(QPainter& painter, int32_t x, int32_t y, int32_t dirX, int32_t dirY,
                  int32_t style);
    bool HitGrip(int32_t dirX, int32_t dirY, int32_t x, int32_t y, int32_t px, int32_t py,
                 double& best);
    void DrawObjectGrips(QPainter& painter, const TIEVObjectRecord& record);
    void DrawSelectionGrips(QPainter& painter);
    // The selection index of the object whose grip is hit, or -4; grip 0 when none.
    int32_t HitTestGrips(int32_t x, int32_t y, int32_t& grip);
    // The two handle points of a line (its stored curve handles, else one and two thirds),
    // bitmap coordinates.
    static void CurveHandlePoints(const TIEVObjectRecord& r, QPoint& h1, QPoint& h2);

    // ---- Previews: drawn inverted on the off-screen copy of the view ----
    QImage& PreviewCopy() { return previewCopy_; }
    bool PreviewShown() const { return previewShown_; }
    QPoint PressPoint() const { return pressPoint_; }
    QPoint DragEnd() const { return dragEnd_; }
    QRect PreviewLine(bool erase);
    QRect PreviewBox(bool erase);
    QRect PreviewRoundBox(bool erase);
    QRect PreviewEllipse(bool erase);
    // Draws the rubber band on the given painter (the view's own frame).
    void PreviewFrame(QPainter& painter);

    // ---- Selection and editing ----
    void SelectAtPoint(Qt::KeyboardModifiers shift, int32_t x, int32_t y, bool atPress);
    void SelectInRect(int32_t hobj, int32_t left, int32_t top, int32_t right, int32_t bottom);
    int32_t GetSelectedObject(int32_t index) const;
    void CancelPendingClick() { pendingClick_ = false; }
    void MoveObjectBy(int32_t hobj, int32_t dx, int32_t dy);
    void ResizeByGrip(int32_t hobj, int32_t grip, int32_t dx, int32_t dy, QPoint pointer,
                      bool keepProportions);
    TIEVRect GetSelectionBounds();

    // A straight text along a line (line mode 100, no curve handles) lengthened at its right-hand
    // end until its laid-out text fits (at 100 %); notify runs after a move. False, with the
    // object unchanged, when the text already fits or the object is no such line.
    bool FitLineToText(int32_t hobj, const std::function<void()>& notify = {});

    // Chooses the tool (the store's tool word); a measure tool shows its hint at the centre.
    void SetDrawTool(uint16_t tools);

    // ---- Interaction state ----
    TIEVObjectKind DrawingKind() const { return drawingKind_; }
    int32_t ActiveGrip() const { return activeGrip_; }
    bool IsDragging() const;
    bool IsDrawingPolyline() const;
    void FinishPolyline(bool selectIt, bool dropClick);
    // Ends the current gesture and any text edit, and repaints.
    void StopEditing();
    // The view's own mouse interaction; a non-empty one keeps only the measure tools.
    void SetMouseInteract(TIEMouseInteract value) override;
    // Scrolls by (dx, dy) view pixels during a gesture (the host's keys and wheel); the outline
    // or stroke being drawn follows the pointer at the given view point.
    void AutoScrollWhileDragging(Qt::KeyboardModifiers shift, QPoint pointer, int32_t dx,
                                 int32_t dy);

    // ---- Polyline point editing ----
    // The view points of a polyline's points (the drawing's own when it kept them).
    std::vector<QPoint> PolylineViewPoints(const TIEVObjectRecord& r);
    int32_t EditPointIndex() const { return editPoint_; }
    int32_t EditSegmentIndex() const { return editSegment_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool IsVectorView() const override { return true; }
    // The view scrolled under a gesture: its fixed end stays on its picture point.
    void OffsetSelectionPoints(int32_t dx, int32_t dy) override;

private:
    struct TParts;
    struct TPartsDelete {
        void operator()(TParts* parts) const;
    };
    class TEditHost;
    void ConnectParts();
    void DisconnectParts();
    void DrawObjectLayer(QPainter& painter, const QRect& rect);
    void PurgeCurveShapes();

    struct TGripPoints {
        int32_t x1, y1, x2, y2, midX, midY;
    };
    TGripPoints ViewCorners(const TIEVObjectRecord& r);
    bool MeetsDisplayed(const TIEVObjectRecord& r);
    int32_t HitObjectGrips(const TIEVObjectRecord& r, int32_t x, int32_t y);
    // The handles of balloons, lenses and highlighter boxes (grips 10 to 15 and 18 to 22).
    void DrawSpecialGrips(QPainter& painter, const TIEVObjectRecord& r);
    void HitSpecialGrips(const TIEVObjectRecord& r, const TGripPoints& g, int32_t x, int32_t y,
                         double& best, int32_t& grip);
    void ResizeBySpecialGrip(TIEVObjectRecord& r, int32_t grip, int32_t dx, int32_t dy,
                             QPoint pointer);
    void TakePreviewCopy();
    QRect PreviewShape(bool erase, int32_t shape);
    void ShowShapePreview(QPoint newEnd);
    void Press(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint p, bool dblClick);
    void Move(Qt::KeyboardModifiers shift, QPoint p);
    void Release(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint p);
    void DragStep(Qt::KeyboardModifiers shift, QPoint p);
    void EndGripDrag(Qt::KeyboardModifiers shift, QPoint p);
    void CreateShape(QPoint p);
    // A new lens: its source is the dragged area, the lens goes beside it.
    void PlaceNewLens(TIEVObjectRecord& d);
    void AngleClick(Qt::KeyboardModifiers shift, QPoint p);
    void StrokePress(QPoint p);
    void StrokeRelease();
    void DoubleClickOpen(int32_t x, int32_t y);
    void ApplyGripCursor(int32_t grip);
    void RubberBandMove(Qt::KeyboardModifiers shift, QPoint p);
    TIEVObjectRecord* SingleSelectedPolyline();
    void EditPointsPress(QPoint p);
    void EditPointsMove(Qt::KeyboardModifiers shift, QPoint p);
    void EditPointsRelease(Qt::KeyboardModifiers shift, QPoint p);
    // The point marks of the single selected polyline while its points are edited.
    void DrawPolylineMarks(QPainter& painter);

    TIEVObjectStore store_;
    // Declared after the store: destroyed before it.
    std::unique_ptr<TParts, TPartsDelete> parts_;
    int32_t gripSize_ = 5;
    int32_t gripReach_ = 10;
    uint8_t layerFlag_ = 1;

    // Interaction state.
    TIEVObjectKind drawingKind_ = ovkNONE;
    int32_t strokeHandle_ = kIEVNone;
    int32_t angleHandle_ = kIEVNone;
    int32_t angleClicks_ = 0;
    int32_t activeGrip_ = 0;
    bool gripDragArmed_ = false;
    bool dragDirty_ = false;
    bool pendingClick_ = false;
    bool dblClick_ = false;
    bool leftHeld_ = false;
    bool rubberBand_ = false;
    QPoint pressPoint_{-1, -1};
    QPoint dragEnd_{-1, -1};
    QPoint rawPointer_{-1, -1};
    QPoint lastMovePoint_{-1, -1};
    QPoint lastClickPoint_{-1, -1};
    QPoint appliedOffset_{0, 0};
    std::array<int32_t, 4> lineEndTravel_{};
    int32_t firstSelectedAtPress_ = kIEVNone;

    // Outline previews.
    QImage previewCopy_;
    bool previewShown_ = false;
    bool previewActive_ = false;
    QPoint previewFrom_, previewTo_;
    QPoint copyOrigin_;
    bool liveDraw_ = false; // ruler or angle drawn in the next paint
    int32_t editPoint_ = -1;
    int32_t editSegment_ = -1;
    QRect paintArea_; // the part of the viewport the running paint covers
    // Measure hint.
    void UpdateMeasureHint(QPoint at);
    void DrawMeasureHint(QPainter& painter);
    bool hintShown_ = false;
    QString hintText_;
    QRect hintRect_;
    double lastMeasure_ = 0;
};

} // namespace orbipix
