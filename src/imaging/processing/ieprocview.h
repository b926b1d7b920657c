// What the processing component needs of an image view: its image, its background, change
// notices, its selection and its delayed zoom. The view implements this; the processing code never
// includes the view's headers. Used on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QPoint>

#include "common/classes.h"
#include "imaging/container/iedefs.h"

class QImage;

namespace orbipix {

class TIEBitmap;
class TIEMask;

class TIEProcView {
public:
    virtual ~TIEProcView() = default;

    // The view's image; nullptr when it keeps a QImage instead (GetVclBitmap).
    virtual TIEBitmap* GetImageBitmap() = 0;
    virtual QImage* GetVclBitmap() = 0;
    virtual TColor Background() const = 0;
    virtual void SetBackground(TColor colour) = 0;

    // Called with destroying = true once, when the view goes; otherwise after its image changed.
    using TChangeListener = std::function<void(bool destroying)>;
    // Returns a registration for RemoveChangeListener.
    virtual int32_t AddChangeListener(TChangeListener listener) = 0;
    virtual void RemoveChangeListener(int32_t registration) = 0;

    // Repaints, then tells the view's own listeners that the image changed.
    virtual void Update() = 0;
    virtual void ImageChange() = 0;

    // The rest belongs to a view with selections (the image view proper); a plain view answers
    // false here and is never asked the others.
    virtual bool HasSelections() const { return false; }
    // The selection mask; nullptr when there is no selection.
    virtual TIEMask* SelectionMask() { return nullptr; }
    virtual std::vector<QPoint> SelectionPolygon() { return {}; }
    virtual void SaveSelection(TStream& stream) { (void)stream; }
    // False when the stream does not hold a selection; the view's selection is then unchanged.
    virtual bool LoadSelection(TStream& stream) {
        (void)stream;
        return false;
    }
    // Stops the view's delayed high-quality zoom (waiting for its thread when asked).
    virtual void CancelDelayedZoom(bool wait) { (void)wait; }
    // Fires the view's OnSaveUndoRedo when one is assigned.
    virtual void SaveUndoRedoNotice() {}
};

} // namespace orbipix
