/*
 * Builds a whole animation in memory as a TGIFImage and saves it to the stream at the end. Each
 * picture's colour count picks the reduction and dithering, which must be set on the image before
 * its frame is added. The frame then gets its delay and disposal, and the largest width and height
 * met become the screen size.
 */
#include "ui/multiio/animatedgif.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "imaging/gifanim/gifimage.h"

namespace orbipix {

namespace {

// Whether the picture has at most 256 colours, which a frame then keeps exactly.
bool FitsAPalette(const QImage& picture) {
    // Colours are compared without alpha, and the scan ends at the 257th distinct one.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::unordered_set<QRgb> seen;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (seen.insert(row[x] | 0xFF000000u).second && seen.size() > 256)
                return false;
    }
    return true;
}

} // namespace

bool WriteAnimatedGif(TStream& stream, const std::vector<TAnimationFrame>& frames, QString* error) {
    try {
        TGIFImage animation;
        int32_t width = 1, height = 1;
        for (size_t i = 0; i < frames.size(); ++i) {
            // A frame keeps its colours when it can; otherwise its own 256 are chosen and the
            // error spread.
            const bool exact = FitsAPalette(frames[i].Picture);
            animation.ColorReduction = exact ? crNone : crOptimized;
            animation.DitherKind = exact ? dkNearest : dkFloydSteinberg;
            TGIFSubImage* frame = animation.AddFrameFromImage(frames[i].Picture);
            width = std::max(width, frame->Width());
            height = std::max(height, frame->Height());
            if (i == 0) {
                auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
                loop->Loops = 0; // for ever
                frame->AddExtension(std::move(loop));
            }
            TGIFGraphicControlExtension* control = frame->GraphicControlExtension();
            // A control extension already on the frame is reused, the last one winning, so that
            // what it holds is kept and no second one is added.
            for (const auto& extension : frame->Extensions())
                if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(extension.get()))
                    control = gce;
            if (control == nullptr)
                control = static_cast<TGIFGraphicControlExtension*>(
                    frame->AddExtension(std::make_unique<TGIFGraphicControlExtension>(frame)));
            frame->SetGraphicControlExtension(control);
            // The format stores the delay in 16 bits: 70000 becomes 65535, and a negative delay 0.
            control->SetDelay(std::clamp(frames[i].Delay, 0, 65535));
            // Disposal 2 clears the frame to the background; otherwise it would show through the
            // next frame's transparent pixels.
            control->SetDisposal(2);
        }
        animation.SetWidth(width);
        animation.SetHeight(height);
        animation.SaveToStream(stream);
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace orbipix
