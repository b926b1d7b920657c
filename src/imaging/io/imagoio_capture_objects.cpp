// Draws the annotation objects of capture files into their pictures, with the vector layer's
// painter and object drawing, and installs that into the capture reader when the program starts.
// The library's CMake target asks every program for the anchor below; the command-line tool
// defines it itself, so that the drawing (and Qt GUI with it) stays out of its link: it hands
// captures with objects to the GUI program.
#include <exception>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "common/classes.h"
#include "imaging/codecs/qnt/qntfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/draw/ievdrawobject.h"
#include "imaging/vector/ievectstore.h"
#include "imaging/vector/layer/ievlayer.h"
#include "imaging/vector/layer/ievmergeimage.h"
#include "imaging/vector/text/ievcurvecache.h"

extern "C" {
// Referenced by the linker option of the library's target only.
extern const int orbipix_io_capture_objects_anchor;
const int orbipix_io_capture_objects_anchor = 0;
}

namespace orbipix {
namespace {

bool MergeCaptureObjects(TIEBitmap& picture, const QByteArray& objects, int32_t dx, int32_t dy) {
    // Texts need the fonts of a GUI application: without one the picture stays as it is.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    try {
        TIEVObjectStore store;
        store.ShareBitmaps = false;
        TMemoryStream in(std::vector<uint8_t>(objects.begin(), objects.end()));
        if (!store.LoadFromStreamIEV(in))
            return false;
        if (store.ObjectCount() == 0)
            return true;
        TIEVCurveShapeCache curves([&store](int32_t v) { return store.DpiScale(v); });
        curves.Connect(store);
        if (dx != 0 || dy != 0)
            store.MoveAllObjects(dx, dy);
        // Annotations keep their colours on a grey or palette picture.
        if (picture.PixelFormat() != ie24RGB)
            picture.ConvertToPixelFormat(ie24RGB);
        const QRect area = IEVCoveredArea(store, picture.Width(), picture.Height());
        if (area.isEmpty())
            return true;
        store.MoveAllObjects(-area.left(), -area.top());
        QImage canvas = IEVMergeCanvas(picture, area);
        if (canvas.isNull())
            return false;
        const QImage under = canvas.copy(); // what a magnifier enlarges

        TIEVObjectDrawer drawer;
        drawer.View.Store = &store;
        drawer.View.TextAlongLine = IEVDefaultTextAlongLine();
        drawer.View.ArrowAlongCurve = IEVDefaultArrowAlongCurve();
        drawer.View.BitmapResampleFilter = rfLinear;
        drawer.View.Background = &under;
        drawer.View.ObjectDpiScale = store.CreationDpi() >= 168 ? 2.0 : 1.0;
        TIEVLayerPainter layer;
        layer.DrawObject = [&drawer](TIEVObjectRecord& r, int32_t hobj, QImage& target,
                                     const TIEVLayerView& lv, bool inView, QPoint origin, int32_t f,
                                     bool maskPass, bool antialias) {
            drawer.View.Origin = origin;
            drawer.View.ScreenDpi = lv.ScreenDpi;
            return drawer.DrawObject(r, hobj, target, false, inView, nullptr, f, maskPass,
                                     antialias);
        };
        TIEVLayerView lv;
        lv.ToBitmap = true;
        lv.ImageArea = QRect(QPoint(0, 0), area.size());
        layer.DrawObjectLayer(store, canvas, lv);
        // The whole covered area goes back, alpha included.
        IEVStoreMergeCanvas(canvas, picture, area.topLeft(), true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

const bool installed = [] {
    SetQntObjectMerger(MergeCaptureObjects);
    return true;
}();

} // namespace
} // namespace orbipix
