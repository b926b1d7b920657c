// TImagoProc: the component through which the windows change an image in place, with its undo and
// redo stacks. It works on one work image: its own, a TIEBitmap it is given, a QImage it wraps, or
// the image of a view (through TIEProcView). Every operation checks the work image, saves an undo
// copy when AutoUndo is on, changes the pixels and tells the view. Operations never throw for
// unsuitable input: they do nothing. Used on the user-interface thread; operations may use band
// workers inside and return after all of them finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "imaging/container/ieutils.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/ieprocview.h"

class QImage;

namespace orbipix {

class TIEMask;

// A set of pixel formats as bits 1 << format; empty allows every format.
using TIEPixelFormatSet = uint32_t;
constexpr TIEPixelFormatSet IEFormatBit(TIEPixelFormat f) {
    return TIEPixelFormatSet(1) << f;
}

enum TPRPreviewsParam : uint8_t { prppDefaultLockPreview = 1 };
using TPRPreviewsParams = uint8_t;
using TIEPreviewEvent = std::function<void(void* Sender, void* PreviewForm)>;

class TImagoProc {
public:
    TImagoProc();
    virtual ~TImagoProc();
    TImagoProc(const TImagoProc&) = delete;
    TImagoProc& operator=(const TImagoProc&) = delete;

    // ---- attachment ----
    TIEProcView* AttachedImago() const { return attachedImago_; }
    void SetAttachedImago(TIEProcView* view);
    // A bitmap the component works on without owning it; nullptr while a view is attached
    // changes nothing.
    void AttachIEBitmap(TIEBitmap* bitmap);
    // A QImage the work image wraps (not owned); nullptr while a view is attached changes
    // nothing.
    void AttachVclBitmap(QImage* bitmap);
    // Called by the view: its image changed, or (destroying) the view goes.
    void ViewImageChanged(bool destroying);
    TIEBitmap* WorkBitmap() const { return work_; }

    // ---- properties ----
    bool AutoUndo = false;
    TColor Background() const;
    void SetBackground(TColor colour);
    TMsgLanguage MsgLanguage = msSystem;
    TPRPreviewsParams PreviewsParams = 0;
    // The previews' font as QFont::toString() writes it: text, so that the processing needs no
    // Qt GUI library.
    QString PreviewFont;
    TIEPreviewEvent OnPreview;
    TIEProgressEvent OnProgress;
    // Set (for instance from OnProgress) to stop a long operation; the image then stays as it
    // was. Cleared when an operation starts.
    std::atomic<bool> Aborting{false};
    bool ClearRedoOnSaveUndo = false;
    TIELocation UndoStorage = ieFile;
    int32_t UndoLimit() const { return undoLimit_; }
    // max(1, value); the stacks are trimmed at the next save.
    void SetUndoLimit(int32_t limit);

    // ---- the operation frame ----
    // False without a work image or when its format is not in `allowed` (empty: any).
    bool PrepareWorkBitmap(TIEPixelFormatSet allowed);
    void UpdateAttached();
    // The selection of an attached view: bounding box (x2, y2 exclusive), polygon and mask. False
    // without a view with selections or without a selection.
    virtual bool GetSelectionInfo(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                                  std::vector<QPoint>& polygon, TIEMask*& mask);
    // The bitmap a selection-aware operation works on: the work image, or a copy of the mask's
    // bounding box. EndSelectionProcessing merges the copy back through the mask.
    bool BeginSelectionProcessing(TIEPixelFormatSet allowed, const QString& caption, int32_t& x1,
                                  int32_t& y1, int32_t& x2, int32_t& y2, TIEMask*& mask,
                                  TIEBitmap*& bitmap);
    void EndSelectionProcessing(TIEBitmap* bitmap, TIEMask* mask);
    bool BeginSelectionProcessingNoUndo(TIEPixelFormatSet allowed, int32_t& x1, int32_t& y1,
                                        int32_t& x2, int32_t& y2, TIEMask*& mask,
                                        TIEBitmap*& bitmap);
    void EndSelectionProcessingNoMerge(TIEBitmap* bitmap);

    // ---- undo and redo (kind 1 image, kind 2 the view's selection; n counts from the newest) --
    virtual void SaveUndo(int32_t kind = 1);
    virtual void Undo() { UndoAt(0); }
    virtual void UndoAt(int32_t n);
    virtual void SaveRedo(int32_t kind = 1);
    virtual void DiscardLastRedo();
    virtual void Redo() { RedoAt(0); }
    virtual void RedoAt(int32_t n);
    void SaveUndoCaptioned(const QString& caption, int32_t kind = 1);
    void SaveRedoCaptioned(const QString& caption, int32_t kind = 1);
    // An image undo step from a copy made elsewhere (on a worker, say), taken over as it is:
    // the window's thread does not copy the picture again. Ignored when empty.
    void SaveUndoTaken(std::unique_ptr<TIEBitmap> image, const QString& caption);
    void DiscardLastUndo();
    void ClearAllUndo();
    void ClearAllRedo();
    int32_t UndoCount() const { return int32_t(undo_.size()); }
    int32_t RedoCount() const { return int32_t(redo_.size()); }
    bool HasUndo() const { return !undo_.empty(); }
    QString GetUndoCaption(int32_t n) const;
    QString GetRedoCaption(int32_t n) const;
    void SetUndoCaption(int32_t n, const QString& caption);
    // Copies undo entry n into another view or bitmap without touching the stacks.
    void RestoreUndoTo(int32_t n, TIEProcView* target);
    void RestoreUndoTo(int32_t n, TIEBitmap* target);
    // The image copy of undo entry n (nullptr for a selection entry or n out of range).
    TIEBitmap* UndoImage(int32_t n) const;
    void StopViewZoomDelay(bool wait);

    // ---- geometry ----
    // 0 mirrors left to right, 1 top to bottom.
    void Flip(int32_t direction);
    // Degrees, positive counter-clockwise. antialiasMode 1 bilinear, 2 bicubic (0 = three-shear
    // blending when antialias is on); background -1 = Background().
    void Rotate(double angle, bool antialias = false, int32_t antialiasMode = 0,
                int64_t background = -1);
    // Keeps the inclusive rectangle; parts outside the image become Background.
    void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void CropSel();
    // Canvas size; alignments 0 near edge, 1 centre, 2 far edge.
    void ImageResize(int32_t newWidth, int32_t newHeight, int32_t hAlign = 0, int32_t vAlign = 0,
                     bool transparentFill = false);
    // -1 keeps the aspect from the other side, 0 keeps the side.
    void Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter = rfNone);
    void ResampleTo(TIEBitmap* target, int32_t newWidth, int32_t newHeight, TResampleFilter filter);

    // ---- colour ----
    void ConvertToGray();
    void Negative();
    void ConvertToBWThreshold(int32_t threshold);
    void SetTransparentColors(TRGB minColour, TRGB maxColour, uint8_t alpha);
    void Clear();
    void ClearSel(TColor colour);

    // ---- analysis ----
    // Distinct colours of the selection (or the whole image): 2 for a 1-bit image, 0 for a
    // format other than ie24RGB or without an image. Reads every pixel: callers on the window's
    // thread run it on a worker for large images.
    int32_t CountImageColors();

    // ---- filters (filters/procfilters.cpp) ----
    // Gaussian blur of the selection (or the whole image); ie8g and ie24RGB.
    void Blur(double radius);
    // A soft shadow under the image's opaque parts, offset by (dx, dy); intensity in per cent.
    void AddSoftShadow(double radius, int32_t dx, int32_t dy, bool enlarge, TColor shadowColor,
                       int32_t intensity);
    // The skew angle in degrees of the selection (or the whole page); ie1g and ie24RGB, else 0.
    double SkewDetection(int32_t resampleWidth = 0, int32_t angleRange = 20,
                         bool edgeDetect = true);

private:
    struct TEntry {
        std::unique_ptr<TIEBitmap> image; // kind 1
        QByteArray selection;             // kind 2
        QString caption;
    };
    using TStack = std::vector<TEntry>;

    void SetWorkBitmap(TIEBitmap* bitmap);
    void NewOwnedWork();
    void RemoveListener();
    bool PushEntry(TStack& stack, int32_t kind);
    void RestoreFrom(TStack& stack, int32_t n);

    TIEProcView* attachedImago_ = nullptr;
    int32_t listener_ = -1;
    TColor background_ = 0;
    TIEBitmap* work_ = nullptr;
    std::unique_ptr<TIEBitmap> ownedWork_;
    QImage* attachedVcl_ = nullptr;
    TStack undo_;
    TStack redo_;
    int32_t undoLimit_ = 1;
    uint64_t pushes_ = 0; // entries ever pushed, so a captioned save knows whether it saved
};

} // namespace orbipix

namespace orbipix {

// Mirrors the image and its alpha channel: 0 left to right, 1 top to bottom; every pixel format.
void FlipBitmap(TIEBitmap& bitmap, int32_t direction);

} // namespace orbipix
