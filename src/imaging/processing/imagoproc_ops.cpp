// The geometry and colour operations of TImagoProc.
#include <cmath>

#include <QLocale>

#include "imaging/container/iedraw.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/ieanalysis.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/processing/resample.h"
#include "imaging/processing/resamplebitmap.h"

namespace orbipix {

// Only forwards to the container's mirror routine. It saves no undo copy and tells no view;
// TImagoProc::Flip adds both around it.
void FlipBitmap(TIEBitmap& bitmap, int32_t direction) {
    IEMirrorBitmap(bitmap, direction);
}

// ---- geometry ----

void TImagoProc::Flip(int32_t direction) {
    if (!PrepareWorkBitmap(0))
        return;
    // The undo copy has to be taken before the pixels change, otherwise the entry would hold the
    // flipped image.
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Flip"));
    FlipBitmap(*work_, direction);
    UpdateAttached();
}

// Three groups of formats take different routes: 8-bit images are turned like a grey channel,
// ie24RGB and ie1g go through the colour rotation further down, and the remaining formats turn
// only by multiples of 90 degrees. In the first and last routes the alpha channel is turned
// separately from the pixels.
void TImagoProc::Rotate(double angle, bool antialias, int32_t antialiasMode, int64_t background) {
    // A zero, infinite or NaN angle returns before the undo step, so such a call leaves no entry
    // on the stack.
    if (angle == 0 || !std::isfinite(angle) || !PrepareWorkBitmap(0))
        return;
    if (AutoUndo) {
        QLocale locale;
        // The caption is written for the user's locale, so 12.5 may read "12,5". Without this
        // option a large angle would also get thousands separators.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        SaveUndoCaptioned(QStringLiteral("Rotate ") + locale.toString(angle, 'g', 15));
    }
    const TColor bg = background == -1 ? Background() : TColor(background);
    TIEBitmap& image = *work_;
    const TIEPixelFormat format = image.PixelFormat();
    const bool quarter = IsQuarterTurn(angle);

    if (format != ie24RGB && format != ie1g) {
        // Grey and palette images turn like alpha channels, the other formats by exact quarter
        // turns; the image is left alone at other angles.
        if (format == ie8g || format == ie8p) {
            const auto fill = uint8_t(IEFillValueOf(image, bg));
            TIEBitmap alpha;
            if (image.HasAlphaChannel())
                alpha.Assign(image.AlphaChannel());
            // The handler and the abort flag go to the image's turn only. The channel's turn below
            // gets neither, so once the image has turned, its channel follows without a second
            // chance to stop in between.
            RotateBitmap8(image, antialias, fill, this, OnProgress, angle, &Aborting);
            if (image.HasAlphaChannel() && !Aborting) {
                // Fill 0 makes the corners that the turned image does not cover transparent.
                RotateBitmap8(alpha, antialias, 0, nullptr, {}, angle);
                IETakePixels(*image.AlphaChannel(), alpha);
                image.AlphaChannel()->UpdateFullFlag();
            }
        } else if (quarter) {
            // fmod drops whole turns and keeps the sign: 450 degrees becomes 90 and gives 1
            // quarter, -90 gives -1, and 360 gives 0.
            IETurnQuarters(image, int32_t(std::fmod(angle, 360.0) / 90));
        }
        UpdateAttached();
        return;
    }

    TIEBitmap alpha;
    const bool hasAlpha = image.HasAlphaChannel();
    if (hasAlpha)
        alpha.Assign(image.AlphaChannel());
    // The interpolating modes serve colour images at oblique angles only. Quarter turns, 1-bit
    // images and antialiasMode 0 all go to RotateBitmap24 below, whatever antialias says.
    if (antialias && antialiasMode != 0 && !quarter && format == ie24RGB) {
        AntialiasRotate(image, bg, antialiasMode, this, OnProgress, angle, &Aborting);
        if (hasAlpha && !Aborting)
            AntialiasRotateGray(alpha, 0, antialiasMode, angle);
    } else {
        RotateBitmap24(image, antialias, this, OnProgress, ColorToRGBTriple(bg), angle, &Aborting);
        if (hasAlpha && !Aborting) {
            // A 1-bit image has no blended pixels, so its channel is turned without blending too,
            // even when antialias is set.
            if (format == ie1g)
                RotateBitmap8Nearest(alpha, 0, angle);
            else
                RotateBitmap8(alpha, antialias, 0, nullptr, {}, angle);
        }
    }
    // A rotation that stopped or failed left the image as it was; so stays its alpha channel.
    if (hasAlpha && !Aborting && alpha.Width() == image.Width() &&
        alpha.Height() == image.Height()) {
        IETakePixels(*image.AlphaChannel(), alpha);
        // The flag must be worked out again because the turned channel may now hold transparent
        // corners.
        image.AlphaChannel()->UpdateFullFlag();
    }
    UpdateAttached();
}

// Builds the result in a separate bitmap and hands it to the work image at the end, so a failed
// allocation leaves the picture untouched.
void TImagoProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!PrepareWorkBitmap(0))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Crop"));
    // Both corners belong to the rectangle, hence the + 1: 10 to 19 keeps 10 columns. The sum is
    // done in 64 bits because the span from INT32_MIN to INT32_MAX does not fit in 32.
    const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
    TIEBitmap& image = *work_;
    // Swapped corners give a size below 1, for instance x1 = 5 and x2 = 3 give -1, and end here
    // with the image unchanged.
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX || image.IsEmpty()) {
        UpdateAttached();
        return;
    }
    TIEBitmap cropped;
    if (!cropped.Allocate(int32_t(w), int32_t(h), image.PixelFormat())) {
        UpdateAttached();
        return;
    }
    // Palette pixels are indices, so the new bitmap needs the same palette for them to keep their
    // colours.
    if (image.PixelFormat() == ie8p)
        image.CopyPaletteTo(&cropped);
    // The part of the rectangle outside the image shows the background, not whatever the
    // allocation held.
    cropped.Fill(IEFillValueOf(image, Background()));
    // With x1 = -10 and x2 = 89 on an image 50 pixels wide, the result is 100 wide: source columns
    // 0 to 49 land on 10 to 59, and the others keep the fill.
    image.CopyRectTo(cropped, x1, y1, 0, 0, int32_t(w), int32_t(h));
    if (image.HasAlphaChannel()) {
        TIEBitmap alpha(int32_t(w), int32_t(h), ie8g);
        // The area outside the old image is made opaque, so that the background filled in above is
        // visible there.
        alpha.Fill(255);
        image.AlphaChannel()->CopyRectTo(alpha, x1, y1, 0, 0, int32_t(w), int32_t(h));
        // The old channel has been read by now. Both replacements are complete before either one
        // goes into the image.
        IETakePixels(image, cropped);
        IETakePixels(*image.AlphaChannel(), alpha);
        image.AlphaChannel()->UpdateFullFlag();
    } else {
        IETakePixels(image, cropped);
    }
    UpdateAttached();
}

// Only reads, so unlike the operations around it this saves no undo copy and does not tell the
// view.
int32_t TImagoProc::CountImageColors() {
    if (!PrepareWorkBitmap(0))
        return 0;
    if (work_->PixelFormat() == ie1g)
        return 2;
    if (work_->PixelFormat() != ie24RGB)
        return 0;
    int32_t x1, y1, x2, y2;
    std::vector<QPoint> polygon;
    TIEMask* mask = nullptr;
    GetSelectionInfo(x1, y1, x2, y2, polygon, mask);
    return CountColors(*work_, x1, y1, x2, y2, mask);
}

// Unlike Crop, this follows the shape of the selection: pixels of the bounding box outside the
// mask show the background. Without a usable mask the image stays as it is.
void TImagoProc::CropSel() {
    if (!PrepareWorkBitmap(0))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("CropSel"));
    int32_t x1, y1, x2, y2;
    std::vector<QPoint> polygon;
    TIEMask* mask = nullptr;
    if (GetSelectionInfo(x1, y1, x2, y2, polygon, mask) && mask != nullptr && !mask->IsEmpty()) {
        TIEBitmap& image = *work_;
        // x2 and y2 are exclusive here, so there is no + 1 as in Crop: 10 to 30 gives 20 columns.
        TIEBitmap box(x2 - x1, y2 - y1, image.PixelFormat());
        if (!box.IsEmpty()) {
            if (image.PixelFormat() == ie8p)
                image.CopyPaletteTo(&box);
            box.Fill(IEFillValueOf(image, Background()));
            mask->CopyBitmapThroughMask(box, image, image.HasAlphaChannel(), false, true);
            image.Assign(&box);
            // Asking HasAlphaChannel first matters, because AlphaChannel creates a channel where
            // there is none. A channel that turns out fully opaque carries no information and is
            // dropped.
            if (image.HasAlphaChannel()) {
                image.AlphaChannel()->UpdateFullFlag();
                if (image.AlphaChannel()->Full())
                    image.RemoveAlphaChannel();
            }
        }
    }
    UpdateAttached();
}

void TImagoProc::ImageResize(int32_t newWidth, int32_t newHeight, int32_t hAlign, int32_t vAlign,
                             bool transparentFill) {
    if (newWidth <= 0 || newHeight <= 0 || !PrepareWorkBitmap(0))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("ImageResize %1,%2").arg(newWidth).arg(newHeight));
    // An image of at most one pixel has no content worth keeping. An empty one first becomes a
    // single pixel, ie24RGB if it had no format, and the fill then makes the whole new canvas
    // background colour. So resizing an empty image creates a blank one.
    if (work_->Width() < 2 && work_->Height() < 2) {
        if (work_->IsEmpty())
            work_->Allocate(1, 1, work_->PixelFormat() == ieNull ? ie24RGB : work_->PixelFormat());
        work_->Fill(IEFillValueOf(*work_, Background()));
    }
    {
        // A canvas that cannot be had must leave the image as it was; the container's resize
        // would drop the pixels when its allocation fails.
        TIEBitmap trial;
        // The trial uses the same kind of storage, so that it meets the same limits as the real
        // resize. It is released at the end of this block, before Resize needs the room itself.
        trial.SetLocation(work_->Location() == ieTBitmap ? ieMemory : work_->Location());
        if (!trial.Allocate(newWidth, newHeight, work_->PixelFormat())) {
            UpdateAttached();
            return;
        }
    }
    // A transparent new area needs a channel to be transparent in.
    if (transparentFill && !work_->HasAlphaChannel() && !work_->IsAlpha())
        work_->AlphaChannel();
    work_->Resize(newWidth, newHeight, IEFillValueOf(*work_, Background()),
                  transparentFill ? 0 : 255, hAlign, vAlign);
    UpdateAttached();
}

// Scales the work image into target and leaves the work image alone. Resample builds on it and
// gets its undo step from here.
void TImagoProc::ResampleTo(TIEBitmap* target, int32_t newWidth, int32_t newHeight,
                            TResampleFilter filter) {
    if (target == nullptr || !PrepareWorkBitmap(0) || work_->Width() == 0 || work_->Height() == 0)
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Resample %1,%2").arg(newWidth).arg(newHeight));
    // Each side may follow the other's aspect, not both.
    if (newWidth == -1 && newHeight == -1)
        return;
    const int64_t width = work_->Width(), height = work_->Height();
    // For a 4000 x 3000 image, -1 with height 600 gives 600 * 4000 / 3000 = 800. Other negative
    // sizes count by their absolute value, taken in 64 bits so that INT32_MIN cannot overflow.
    int64_t w = newWidth == -1  ? int64_t(newHeight) * width / height
                : newWidth == 0 ? width
                                : std::llabs(int64_t(newWidth));
    w = std::max<int64_t>(w, 1);
    int64_t h = newHeight == -1  ? w * height / width
                : newHeight == 0 ? height
                                 : std::llabs(int64_t(newHeight));
    // A very flat image could round down to nothing: 10000 x 10 at width 100 gives 100 * 10 /
    // 10000 = 0, which becomes 1.
    h = std::max<int64_t>(h, 1);
    if (w > INT32_MAX || h > INT32_MAX)
        return;
    if (!target->Allocate(int32_t(w), int32_t(h), work_->PixelFormat()))
        return;
    if (work_->PixelFormat() == ie8p)
        work_->CopyPaletteTo(target);
    try {
        // Declared outside the if because source may point to it until the resampling is done.
        TIEBitmap copy;
        TIEBitmap* source = work_;
        if (work_->HasAlphaChannel()) {
            // Filling under transparent pixels must not touch the work image.
            copy.Assign(work_);
            source = &copy;
        }
        ResampleBitmap(source, target, filter, this, OnProgress);
    } catch (...) {
        // An emptied target is how the caller learns of the failure; Resample then keeps the old
        // image.
        target->FreeImage(true);
    }
}

void TImagoProc::Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
    if (work_ == nullptr || work_->Width() == 0 || work_->Height() == 0)
        return;
    TIEBitmap scaled;
    ResampleTo(&scaled, newWidth, newHeight, filter);
    // The result is still empty when ResampleTo gave up early or failed, and the work image must
    // survive that.
    if (!scaled.IsEmpty())
        work_->Assign(&scaled);
    UpdateAttached();
}

// ---- colour ----

void TImagoProc::ConvertToGray() {
    int32_t x1, y1, x2, y2;
    TIEMask* mask = nullptr;
    TIEBitmap* bitmap = nullptr;
    // Checks the image, saves the undo step and sets the coordinates and the bitmap to work on.
    // When it returns false nothing was begun, so EndSelectionProcessing must not be called.
    if (!BeginSelectionProcessing(0, QStringLiteral("ConvertToGray"), x1, y1, x2, y2, mask, bitmap))
        return;
    ConvertToGrayBitmap(*bitmap, x1, y1, x2, y2, this, OnProgress);
    // Needed after every successful begin: when bitmap is a copy of the selection's box, the
    // change reaches the work image only through this merge.
    EndSelectionProcessing(bitmap, mask);
}

void TImagoProc::Negative() {
    int32_t x1, y1, x2, y2;
    TIEMask* mask = nullptr;
    TIEBitmap* bitmap = nullptr;
    if (!BeginSelectionProcessing(0, QStringLiteral("Negative"), x1, y1, x2, y2, mask, bitmap))
        return;
    NegativeBitmap(*bitmap, x1, y1, x2, y2, this, OnProgress);
    EndSelectionProcessing(bitmap, mask);
}

void TImagoProc::ConvertToBWThreshold(int32_t threshold) {
    // Accepts colour images only and converts the whole picture, regardless of any selection.
    if (!PrepareWorkBitmap(IEFormatBit(ie24RGB)))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("ConvertToBWThreshold %1").arg(threshold));
    TIOProgressRecord progress;
    progress.fOnProgress = OnProgress;
    progress.Sender = this;
    // The record points to the component's own flag, so a progress handler that sets Aborting
    // reaches the running conversion.
    progress.Aborting = &Aborting;
    ConvertToBWByThreshold(*work_, threshold, progress);
    UpdateAttached();
}

void TImagoProc::SetTransparentColors(TRGB minColour, TRGB maxColour, uint8_t alpha) {
    int32_t x1, y1, x2, y2;
    TIEMask* mask = nullptr;
    TIEBitmap* bitmap = nullptr;
    if (!BeginSelectionProcessing(0, QStringLiteral("SetTransparentColors"), x1, y1, x2, y2, mask,
                                  bitmap))
        return;
    // The alpha value comes before the two colours here, the reverse of this method's own
    // parameter order.
    SetTransparentColorsBitmap(*bitmap, x1, y1, x2, y2, alpha, minColour, maxColour, this,
                               OnProgress);
    EndSelectionProcessing(bitmap, mask);
}

void TImagoProc::Clear() {
    if (!PrepareWorkBitmap(0))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Clear"));
    // IEFillValueOf turns the colour into the value that the image's pixel format stores. The
    // selection plays no part.
    work_->Fill(IEFillValueOf(*work_, Background()));
    UpdateAttached();
}

void TImagoProc::ClearSel(TColor colour) {
    if (!PrepareWorkBitmap(0))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("ClearSel"));
    // Fills the work image directly through the view's mask, so no copy has to be merged back.
    // Without a selection no pixel changes.
    if (attachedImago_ != nullptr && attachedImago_->HasSelections()) {
        TIEMask* mask = attachedImago_->SelectionMask();
        if (mask != nullptr && !mask->IsEmpty())
            FillThroughMask(*work_, *mask, colour);
    }
    UpdateAttached();
}

} // namespace orbipix
