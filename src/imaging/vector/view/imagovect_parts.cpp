// The view's parts connected: the layer painter with the object drawing, the curve shape cache
// behind the store's hit testing, the ruler and angle previews, and the in-place text editing.
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/draw/ievdrawcolor.h"
#include "imaging/vector/draw/ievdrawobject.h"
#include "imaging/vector/edit/ievectclip.h"
#include "imaging/vector/edit/ievtextedit.h"
#include "imaging/vector/layer/ievlayer.h"
#include "imaging/vector/text/ievcurvecache.h"
#include "imaging/vector/text/ievmeasure.h"
#include "imaging/vector/text/ievtextcolor.h"
#include "imaging/vector/text/ievtextlayout.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

// Ties the view to the layer painter, object drawer, curve shape cache and text editor by
// installing callbacks that lead back into the view. ConnectParts must run before objects are
// painted, copied, cut or pasted, because those paths go straight through parts_. A paint enters
// DrawObjectLayer, which prepares a buffer and hands it to the layer painter; that calls back into
// the shared drawer, whose View is refilled for the object at hand. Text editing reaches the view
// through the host class below, and LayOutTextControl lays out and paints its editor.
// DisconnectParts commits typed text before the parts are freed.
class TImagoVect::TEditHost final : public TIEVTextEditHost {
public:
    explicit TEditHost(TImagoVect& view) : view_(view) {}
    TIEVObjectStore& Store() override { return view_.store_; }
    QWidget* LayerWidget() override { return view_.viewport(); }
    double ZoomFactor() const override { return view_.ZoomFactor(); }
    int32_t BitmapToScreenX(int32_t x) const override { return view_.BitmapToScreenX(x); }
    int32_t BitmapToScreenY(int32_t y) const override { return view_.BitmapToScreenY(y); }
    TColor LayerBackground() const override { return view_.Background(); }
    int32_t ScaleByDpi(int32_t value) const override { return view_.store_.DpiScale(value); }
    void StopEditing() override { view_.StopEditing(); }
    // update() queues a paint event rather than painting at once, so several requests in a row can
    // end in a single paint.
    void PaintSelectionGrips() override { view_.viewport()->update(); }
    void Repaint() override { view_.viewport()->update(); }

private:
    TImagoVect& view_;
};

// Members are constructed in declaration order, and editing is built on host, so host has to stay
// declared before it. Destruction runs in reverse, which keeps host alive until editing is gone.
struct TImagoVect::TParts {
    explicit TParts(TImagoVect& view)
        : host(view), editing(host),
          curves([&view](int32_t v) { return view.store_.DpiScale(v); }) {}
    TEditHost host;
    TIEVTextEditing editing;
    TIEVCurveShapeCache curves;
    TIEVLayerPainter layer;
    TIEVObjectDrawer drawer;
    QImage layerBuffer;       // what a paint draws the objects over, kept between paints
    // Set by CopySelection and CutSelection and handed to the paste; it stays 0 until this view
    // has copied something.
    int64_t lastCopySize = 0; // a paste of another program's copy is offset
};

namespace {

// Read from the store at the time of the call, so a changed resolution, measure scale or number
// format shows in the next preview.
TIEVMeasureStyle MeasureStyle(const TIEVObjectStore& store, uint8_t unit) {
    TIEVMeasureStyle style =
        IEVMeasureUnitSizes(unit, store.DpiX(), store.DpiY(), store.MeasureScale());
    style.FloatDigits = store.FloatDigits;
    style.FloatPrecision = store.FloatPrecision;
    return style;
}

// The text-box editor laid out and painted by the text-box layout: the control's state in, the
// character and caret positions back; painted over the view's picture under the editor.
void LayOutTextControl(TIETextControl& c, QPainter* painter) {
    TIETextLayout t;
    t.Text = c.Text;
    t.CharFormats = c.CharFormats;
    t.Formats = c.Formats;
    t.CurrentFormat = c.CurrentFormat;
    t.CaretPos = c.CaretPos;
    t.SelStart = c.SelStart;
    t.SelEnd = c.SelEnd;
    t.Font = c.Font;
    t.TextBrushColor = c.TextBrushColor;
    t.TextBrushStyle = c.TextBrushStyle;
    t.BorderPenColor = c.BorderPenColor;
    t.BorderPenStyle = c.BorderPenStyle;
    t.BoxBrushColor = c.BoxBrushColor;
    t.BoxBrushStyle = c.BoxBrushStyle;
    t.Alignment = c.Alignment;
    t.UniformFormat = c.UniformFormat;
    t.Zoom = c.Zoom;
    t.LineSpacing = c.LineSpacing;
    t.FixedCharHeight = c.FixedCharHeight;
    t.Dpi = c.Dpi;
    t.VCenter = c.VCenter;
    t.BalloonMargins = c.BalloonMargins;
    t.NoMargins = c.NoMargins;
    t.KeepCanvasColours = c.KeepCanvasColours;
    t.OverrideTextColour = c.OverrideTextColour;
    t.OverrideColour = c.OverrideColour;
    t.Antialias = c.Antialias;
    t.CollectPlainText = c.CollectPlainText;
    t.LayoutWidth = c.LayoutWidth;
    t.LayoutHeight = c.LayoutHeight;
    t.ClientWidth = c.width();
    t.ClientHeight = c.height();
    t.OnNeedHeight = c.OnNeedHeight;

    // A reference to the control's own bitmap, which is reused as long as its size and format
    // still fit.
    QImage& back = c.BackBitmap;
    // The box's fill where the layer would draw it; elsewhere clear, so that the view painted
    // under the editor (picture, other objects, the box's frame) shows through.
    if (back.size() != c.size() || back.format() != QImage::Format_ARGB32_Premultiplied)
        back = QImage(c.size(), QImage::Format_ARGB32_Premultiplied);
    // A control with no width or height gives a null image. Leaving here keeps the character and
    // caret positions of the previous layout in the control.
    if (back.isNull())
        return;
    // The fill also wipes the previous rendering, since the bitmap is reused between calls.
    back.fill(c.BoxBrushStyle == bsSolid ? IEVToQColor(c.BoxBrushColor) : QColor(Qt::transparent));
    t.RenderToBackBitmap(back, painter != nullptr, true);
    // Without a painter the call serves for measuring: nothing reaches the view, but the positions
    // below are still handed back.
    if (painter != nullptr)
        painter->drawImage(0, 0, back);

    // Results alone go back to the control. The text, formats and selection in t were copies and
    // are dropped with it, so t's arrays can be moved out instead of copied.
    c.CharHeight = std::move(t.CharHeight);
    c.CharWidth = std::move(t.CharWidth);
    c.CharLeading = std::move(t.CharLeading);
    c.CharX = std::move(t.CharX);
    c.CharY = std::move(t.CharY);
    c.CaretX = t.CaretX;
    c.CaretY = t.CaretY;
    c.CaretHeight = t.CaretHeight;
    c.WrapCaretX = t.WrapCaretX;
    c.WrapCaretY = t.WrapCaretY;
    c.WrapCaretHeight = t.WrapCaretHeight;
    c.WrapCaretIndex = t.WrapCaretIndex;
    c.MarginX = t.MarginX;
    c.MarginY = t.MarginY;
    c.Overflow = t.Overflow;
    // When plain text was not asked for, the control keeps the value it had.
    if (c.CollectPlainText != 0)
        c.PlainText = t.PlainText.toUtf8();
}

// Some object blurs or pixelates what lies under it (it needs the whole view to draw on).
bool AnyObjectReadsAround(const TIEVObjectStore& store) {
    // An index without a record is skipped, and the scan ends at the first object that reads
    // around itself.
    for (int32_t i = 0; i < store.ObjectCount(); ++i)
        if (const TIEVObjectRecord* r = store.Record(store.GetObjectFromIndex(i)))
            if (TIEVLayerPainter::ReadsAroundItself(*r))
                return true;
    return false;
}

} // namespace

// Defined where TParts is a complete type, since deleting through an incomplete one would not run
// its destructor.
void TImagoVect::TPartsDelete::operator()(TParts* parts) const {
    delete parts;
}

// The parts are created first; the callbacks installed afterwards find them through parts_ when
// they are called.
void TImagoVect::ConnectParts() {
    parts_.reset(new TParts(*this));
    TParts& p = *parts_;

    p.curves.Connect(store_);
    p.curves.Mode200Path = [this](const TIEVObjectRecord& r) -> std::optional<QPainterPath> {
        QPainterPath path =
            BuildBracketPath(r.HighlightMode, 1.0, QPointF(r.X1, r.Y1), QPointF(r.X2, r.Y2),
                             [this](int32_t v) { return store_.DpiScale(v); });
        // An empty path becomes nullopt, so the cache receives "no shape" rather than a shape with
        // nothing in it.
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    // The comparison is by address: it matches the store's own record of the stroke in progress,
    // and a copy of that record would not count.
    p.curves.IsBeingDrawn = [this](const TIEVObjectRecord& r) {
        return IsDrawingPolyline() && store_.Record(strokeHandle_) == &r;
    };

    p.drawer.View.Store = &store_;
    p.drawer.View.TextAlongLine = IEVDefaultTextAlongLine();
    p.drawer.View.ArrowAlongCurve = IEVDefaultArrowAlongCurve();
    // Lenses read the picture where it lies: only the area each one enlarges is copied.
    p.drawer.View.BackgroundArea = [this](const QRect& area) {
        TIEBitmap* picture = GetIEBitmap();
        if (picture == nullptr || area.isEmpty())
            return QImage();
        // QRect's right and bottom are inclusive while the conversion is given the edges one past
        // them: an area with left 10 and width 5 has right 14 and passes 15.
        return IEBitmapToQImage(*picture, area.left(), area.top(), area.right() + 1,
                                area.bottom() + 1);
    };
    p.layer.LensZoomFactor = &LensZoomFactor;
    // One drawer serves every object, so the View fields that depend on the object or the paint
    // are set again on each call before drawing.
    p.layer.DrawObject = [this](TIEVObjectRecord& r, int32_t hobj, QImage& target,
                                const TIEVLayerView& lv, bool inView, QPoint cacheOrigin, int32_t f,
                                bool maskPass, bool antialias) {
        TIEVDrawView& v = parts_->drawer.View;
        v.Zoom = inView ? lv.ZoomFactor : 1.0;
        // In the view, picture points are scaled and then shifted: with origin (20, 10) and zoom
        // 2, point (5, 5) lands on (30, 20). Origin and zoom are captured by value, so the mapping
        // does not depend on lv staying alive. Outside the view the zoom is 1.0 and the mapping is
        // cleared, or the one from an earlier object would still apply.
        if (inView)
            v.ImageToClient = [origin = lv.BitmapOrigin, zoom = lv.ZoomFactor](double x, double y) {
                return QPointF(origin.x() + x * zoom, origin.y() + y * zoom);
            };
        else
            v.ImageToClient = nullptr;
        v.Origin = cacheOrigin;
        v.VisibleArea = QRect(); // the layer painter culls
        v.ScreenDpi = lv.ScreenDpi;
        // A two-step choice, not a proportion: a store created at 144 DPI gives 1.0, one created
        // at 192 gives 2.0.
        v.ObjectDpiScale = store_.CreationDpi() >= 168 ? 2.0 : 1.0;
        v.DrawingPolyline = lv.StrokeHandle;
        // Handle 0 counts as a stroke, hence the comparison with >= 0.
        v.IsDrawingPolyline = lv.StrokeHandle >= 0;
        v.EditedObject = lv.EditedHandle;
        v.BackgroundSize = QSize(ImageWidth(), ImageHeight());
        v.FastDrawing = IsDragging() ? 1 : 0;
        return parts_->drawer.DrawObject(r, hobj, target, false, inView, nullptr, f, maskPass,
                                         antialias);
    };
    DrawObjects = [this](TImagoVect&, QPainter& painter, const QRect& rect) {
        DrawObjectLayer(painter, rect);
    };
    PixelAlignOffset = [this](const TIEVObjectRecord& r) {
        // The offset is worked out from the zoom rounded to a whole number and applied equally to
        // x and y.
        const int32_t d =
            TIEVObjectDrawer::OddWidthOffset(int32_t(std::lround(Zoom())), r.Kind, r.PenWidth);
        return QPoint(d, d);
    };
    DrawRulerPreview = [this](QPainter& painter, const TIEVObjectRecord& r, QPoint from, QPoint to,
                              double scale) {
        // The measure drawing reports its label rectangle here; a preview has no use for it.
        TIEVRect label = kIEVNoRect;
        // The pen is scaled with the zoom but never falls below one pixel: width 1 at zoom 0.25
        // rounds to 0 and is raised to 1.
        DrawRulerMeasure(painter, from.x(), from.y(), to.x(), to.y(), r.RulerUnit, r.PenColor,
                         std::max(1, int32_t(std::lround(r.PenWidth * ZoomFactor()))), r.RulerType,
                         scale, label, r.LogFont.value_or(TLogFontA{}), QPoint(),
                         MeasureStyle(store_, r.RulerUnit));
    };
    DrawAnglePreview = [this](QPainter& painter, const TIEVObjectRecord& r,
                              const std::array<QPoint, 3>& points, double scale) {
        TIEVRect label = kIEVNoRect;
        DrawAngleMeasure(
            painter, points, r.PenColor,
            std::max(1, int32_t(std::lround(r.PenWidth * ZoomFactor()))), label,
            [this](QPoint b) { return ToView(b); }, scale, QPoint(),
            MeasureStyle(store_, r.RulerUnit));
    };
    p.editing.TextControl().Layout = &LayOutTextControl;
    // The view's own handler is looked up when the cursor moves, so it may be assigned or cleared
    // after the parts are connected.
    p.editing.TextControl().OnCursorMoved = [this](TIETextControl*) {
        if (OnTextEditCursorMoved)
            OnTextEditCursorMoved(this);
    };
    p.editing.OnTextHeightChange = [this](int32_t hobj, int32_t growth) {
        if (OnTextHeightChange)
            OnTextHeightChange(this, hobj, growth);
    };
    RestartTextEdit = [this](int32_t hobj) { parts_->editing.StartTextEdit(hobj); };
    // This callback stays installed after DisconnectParts, hence the test of parts_.
    EndTextEdit = [this] {
        if (parts_)
            parts_->editing.CommitTextEdit();
    };
}

// The order matters: the commit needs both editor and store, and the store's curve callbacks are
// cleared before the cache behind them is freed. A second call finds no parts and does nothing.
void TImagoVect::DisconnectParts() {
    if (!parts_)
        return;
    // What is being typed goes into its object while the store is still there.
    parts_->editing.CommitTextEdit(true);
    store_.CurveShapes = TIEVCurveShapes{};
    parts_.reset();
}

void TImagoVect::PurgeCurveShapes() {
    if (parts_)
        parts_->curves.PurgeCurveCache(store_);
}

TIEVLayerPainter& TImagoVect::LayerPainter() {
    return parts_->layer;
}

TIEVTextEditing& TImagoVect::TextEditing() {
    return parts_->editing;
}

void TImagoVect::DrawObjectLayer(QPainter& painter, const QRect& rect) {
    if (store_.ObjectCount() == 0)
        return;
    TParts& p = *parts_;
    p.layer.Purge(store_);
    TIEVLayerView lv;
    lv.ZoomFactor = ZoomFactor();
    lv.BitmapOrigin = QPoint(BitmapToScreenX(0), BitmapToScreenY(0));
    // The corner is inclusive, hence the -1: an image 100 pixels wide at zoom 2 with its origin at
    // 10 covers 10 to 209. Without a picture the area keeps its default.
    if (ImageWidth() > 0 && ImageHeight() > 0)
        lv.ImageArea = QRect(lv.BitmapOrigin, QPoint(BitmapToScreenX(ImageWidth()) - 1,
                                                     BitmapToScreenY(ImageHeight()) - 1));
    lv.Antialias = true;
    lv.EditedHandle = p.editing.IsTextEditing() ? p.editing.TextEditHandle() : kIEVNone;
    lv.StrokeHandle = IsDrawingPolyline() ? strokeHandle_ : kIEVNone;
    lv.ScreenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    lv.FadeDivisor = IEVFadeDivisor(BackgroundStyle() == iebsChessboard, Background());
    // The objects are drawn over a copy of what the view shows (highlighters and blurs need the
    // picture under them), of the part being painted only. Zoomed in, the layer reduces and
    // enlarges the whole view so that objects keep to the image's pixel grid.
    QRect area = rect;
    // The small tolerance lets a zoom of 1 with rounding error still count as unenlarged.
    // Narrowing to paintArea_ is dropped when an object reads its surroundings, because its result
    // would depend on pixels cut off at the edge.
    if (!paintArea_.isEmpty() && lv.ZoomFactor <= 1.0000001 && !AnyObjectReadsAround(store_))
        area &= paintArea_;
    if (area.isEmpty())
        return;
    const QImage& shown = BackBuffer();
    QImage& buffer = p.layerBuffer;
    if (buffer.size() != area.size())
        buffer = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    // If the buffer can't be allocated, this paint goes without objects.
    if (buffer.isNull())
        return;
    {
        // The block ends this painter before the layer painter draws on the same buffer, as an
        // image can have only one active painter.
        QPainter copy(&buffer);
        // Source mode replaces the buffer's old pixels; blending would let the last paint show
        // through transparent parts.
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        // The area doubles as the source rectangle inside the back buffer, which holds only when
        // that buffer is as large as the view rectangle. Otherwise the objects are drawn over
        // transparency.
        if (shown.size() == rect.size())
            copy.drawImage(QPoint(), shown, area);
        else
            copy.fillRect(buffer.rect(), Qt::transparent);
    }
    // From here on positions are relative to the buffer: an origin of (20, 10) with the area
    // starting at (50, 40) becomes (-30, -30).
    lv.BitmapOrigin -= area.topLeft();
    lv.ImageArea.translate(-area.topLeft());
    p.layer.DrawObjectsOnBackBuffer(store_, buffer, lv);
    // With nothing drawn the buffer is just a copy of the background, so putting it back is
    // skipped.
    if (p.layer.DrawnCount() > 0)
        painter.drawImage(area.topLeft(), buffer);
}

void TImagoVect::DrawPolylineMarks(QPainter& painter) {
    if ((store_.GetDrawTool() & dtEditPoints) == 0)
        return;
    const TIEVObjectRecord* r = SingleSelectedPolyline();
    if (r == nullptr)
        return;
    // A temporary record carries the points already in view coordinates, which leaves the stored
    // object untouched.
    TIEVObjectRecord marks;
    marks.Kind = ovkPOLYLINE;
    marks.DrawPoints = PolylineViewPoints(*r);
    TIEVObjectDrawer::DrawPolylineVertices(painter, marks);
}

void TImagoVect::ViewChange(int32_t change) {
    TImagoView::ViewChange(change);
    if (!parts_)
        return;
    if (change == 1) // zoom: the renderings were made at the old one
        store_.InvalidateAllObjectCaches();
    // The editor lies over its object, so its bounds have to follow any change of the view.
    if (parts_->editing.IsTextEditing())
        parts_->editing.UpdateTextEditorBounds();
}

void TImagoVect::focusInEvent(QFocusEvent* event) {
    TImagoView::focusInEvent(event);
    if (parts_)
        parts_->editing.PassFocusToEditor();
}

int64_t TImagoVect::CopySelection() {
    return parts_->lastCopySize = IEVCopySelectionToClipboard(store_);
}

int64_t TImagoVect::CutSelection() {
    // Editing ends before the cut, which may take away the very object being edited.
    StopEditing();
    return parts_->lastCopySize = IEVCutSelectionToClipboard(store_);
}

// Returns false when the clipboard doesn't hold this program's object format; editing has been
// ended by then in either case.
bool TImagoVect::PasteObjects() {
    StopEditing();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard != nullptr ? clipboard->mimeData() : nullptr;
    if (mime == nullptr || !mime->hasFormat(kIEVClipboardMimeType))
        return false;
    IEVPasteClipboardObjects(store_, 0, 0, parts_->lastCopySize);
    return true;
}

} // namespace orbipix
