/*
 * Stateless helpers that work on the bitmap, view or text they are given and keep nothing between
 * calls. The bitmap ones edit the caller's image in place: flattening and colouring walk its
 * scanlines, while the corner colour goes through a temporary TImagoProc attached to the bitmap.
 * Shadow settings make a round trip through comma-separated text, and the view queries read the
 * file parameters and undo captions held by the view's TImagoIO and TImagoProc.
 */
#include "imaging/view/imagevaluehelpers.h"

#include <algorithm>
#include <cmath>

#include <QFile>

#include "common/classes.h"
#include "imaging/container/iedefs.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

void FlattenAlphaOntoColor(TIEBitmap& image, TColor colour) {
    if (!image.HasAlphaChannel())
        return;
    if (image.PixelFormat() == ie24RGB) {
        const TRGB bg = ColorToRGBTriple(colour);
        TIEBitmap* alpha = image.GetAlphaChannel();
        const int32_t w = std::min(image.Width(), alpha->Width());
        const int32_t h = std::min(image.Height(), alpha->Height());
        // Floor rounds down whichever colour is larger: c=0 over b=255 at a=128 gives -127.5,
        // floored to -128, so the result is 127. Alpha 0 gives the background exactly.
        auto blend = [](uint8_t c, uint8_t b, uint8_t a) {
            return uint8_t(int32_t(b) + int32_t(std::floor((int32_t(c) - int32_t(b)) * a / 256.0)));
        };
        for (int32_t y = 0; y < h; ++y) {
            TRGB* px = reinterpret_cast<TRGB*>(image.Scanline(y));
            const uint8_t* a = alpha->Scanline(y);
            for (int32_t x = 0; x < w; ++x) {
                // Dividing by 256 would leave an opaque pixel just short of its colour (200 over
                // 100 would become 199), so opaque pixels are skipped.
                if (a[x] == 255)
                    continue;
                px[x].r = blend(px[x].r, bg.r, a[x]);
                px[x].g = blend(px[x].g, bg.g, a[x]);
                px[x].b = blend(px[x].b, bg.b, a[x]);
            }
        }
    }
    // Images in other pixel formats come straight here and lose their alpha with their colours
    // unchanged.
    image.RemoveAlphaChannel();
}

void MakeCornerColorTransparent(TIEBitmap& image) {
    if (image.IsEmpty() || image.HasAlphaChannel())
        return;
    const TRGB corner = image.GetPixelRGB(image.Width() - 1, image.Height() - 1);
    TImagoProc proc;
    proc.AttachIEBitmap(&image);
    proc.SetTransparentColors(corner, corner, 0);
}

void ColorizeRect(TIEBitmap& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t hue,
                  int32_t saturation, int32_t brightness, void* userData,
                  const TColorizeProgress& progress) {
    if (image.PixelFormat() != ie24RGB)
        image.ConvertToPixelFormat(ie24RGB);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    // x1 and y1 are exclusive: x0=0 with x1=10 colours columns 0 to 9. A rectangle partly off the
    // image is cut to it, and one without rows returns before any progress call.
    const int32_t lastX = std::min(x1, image.Width()) - 1;
    const int32_t lastY = std::min(y1, image.Height()) - 1;
    if (lastY < y0)
        return;
    for (int32_t y = y0; y <= lastY; ++y) {
        TRGB* px = reinterpret_cast<TRGB*>(image.Scanline(y));
        for (int32_t x = x0; x <= lastX; ++x) {
            // This weighted grey is all that is kept of the old pixel; hue and saturation come
            // from the arguments, and brightness is added to each channel afterwards.
            const int32_t v =
                (px[x].r * GreyWeightRed + px[x].g * GreyWeightGreen + px[x].b * GreyWeightBlue) >>
                8;
            HSVToRGB(px[x], hue, saturation, v);
            px[x].r = uint8_t(std::clamp(px[x].r + brightness, 0, 255));
            px[x].g = uint8_t(std::clamp(px[x].g + brightness, 0, 255));
            px[x].b = uint8_t(std::clamp(px[x].b + brightness, 0, 255));
        }
        // The row fraction reaches past 100 on the last rows; a progress bar takes 0..100.
        if (progress)
            progress(userData, 0, std::min(100, int32_t((y - y0 + 1) * 100 / (lastY - y0 + 0.5))));
    }
}

void CopyPixelsRGB24(TIEBitmap& source, TIEBitmap& target) {
    if (source.PixelFormat() == ie24RGB && target.PixelFormat() == ie24RGB &&
        source.Width() == target.Width() && source.Height() == target.Height()) {
        // Only the three colour bytes of each pixel are copied, so anything after them in a target
        // row stays as it was.
        const size_t bytes = size_t(source.Width()) * 3;
        for (int32_t y = 0; y < source.Height(); ++y)
            std::copy_n(source.Scanline(y), bytes, target.Scanline(y));
        return;
    }
    target.Assign(&source);
}

QPoint FitSizeKeepAspect(int32_t w, int32_t h, int32_t bw, int32_t bh) {
    if (w == 0 || h == 0 || bw == 0 || bh == 0)
        return {bw, bh};
    // The side with the larger image-to-box ratio fills the box: 400 x 300 in 100 x 100 compares 3
    // with 4, so the width is 100 and the height 75. The floor of 1 keeps a thin image from
    // vanishing, as 1000 x 1 would round to height 0.
    if (double(h) / bh >= double(w) / bw)
        return {std::max(1, int32_t(std::nearbyint(double(w) * bh / h))), std::max(1, bh)};
    return {std::max(1, bw), std::max(1, int32_t(std::nearbyint(double(h) * bw / w)))};
}

int32_t ViewPageCount(TImagoView& view) {
    const TIOParamsVals& p = view.GetIO()->IOParams();
    if (p.FileType == ioTIFF && p.TIFF_ImageCount > 1)
        return p.TIFF_ImageCount;
    if (p.FileType == ioGIF && p.GIF_ImageCount >= 2)
        return p.GIF_ImageCount;
    return 1;
}

QByteArray ShadowToText(const TShadowRecord& s) {
    // The order is X, Y, blur, darkness, not that of the fields, and TextToShadow depends on it; a
    // default record gives 3,3,4,80.
    return QByteArray::number(s.XOffset) + ',' + QByteArray::number(s.YOffset) + ',' +
           QByteArray::number(s.Blur) + ',' + QByteArray::number(s.Darkness);
}

TShadowRecord TextToShadow(const QByteArray& text) {
    TShadowRecord s;
    // A field that is present but not a number reads as 3, whichever field it is; a field never
    // reached keeps its TShadowRecord default.
    auto number = [](const QByteArray& t) {
        bool ok = false;
        const int32_t v = t.trimmed().toInt(&ok);
        return ok ? v : 3;
    };
    QByteArray rest = text;
    qsizetype comma = rest.indexOf(',');
    if (comma < 0)
        return s;
    s.XOffset = number(rest.left(comma));
    rest = rest.mid(comma + 1).left(100);
    comma = rest.indexOf(',');
    // A field counts only once the comma after it is found: 7,8 sets XOffset to 7 and returns here
    // with YOffset still at its default.
    if (comma < 0)
        return s;
    s.YOffset = number(rest.left(comma));
    rest = rest.mid(comma + 1).left(100);
    comma = rest.indexOf(',');
    if (comma < 0)
        return s;
    s.Blur = number(rest.left(comma));
    s.Darkness = number(rest.mid(comma + 1));
    return s;
}

QString ExtractTaggedPrefix(const QString& tag, const QString& text) {
    if (!text.startsWith(tag))
        return {};
    const qsizetype star = text.indexOf(u'*');
    return star < 0 ? text : text.left(star);
}

int32_t FindUndoIndexByTag(TImagoView& view, const QString& tag) {
    TImagoProc* proc = view.GetProc();
    if (!proc)
        return -1;
    const int32_t n = proc->UndoCount();
    if (n < 2)
        return -1;
    const QString key = u'*' + tag;
    // The search starts at caption 1 and returns the index before the match, so a hit on caption 2
    // gives 1. The lowest matching index wins.
    for (int32_t i = 1; i <= n - 1; ++i)
        if (proc->GetUndoCaption(i).contains(key))
            return i - 1;
    return -1;
}

bool IsWithinRadius(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius) {
    // Widened to 64 bits before subtracting, so distant coordinates do not overflow. The limit
    // itself is not within: offsets 3 and 4 with radius 5 compare 25 < 25.
    const int64_t dx = int64_t(x1) - x2, dy = int64_t(y1) - y2;
    return dy * dy + dx * dx < int64_t(radius) * radius;
}

bool IsOutsideRadius(QPoint p1, QPoint p2, int32_t radius) {
    // Two points at (-1, -1) count as outside; by distance alone they would coincide and fall
    // inside any non-zero radius.
    if (p1.x() == -1 && p1.y() == -1 && p2.x() == -1 && p2.y() == -1)
        return true;
    const int64_t dx = int64_t(p1.x()) - p2.x(), dy = int64_t(p1.y()) - p2.y();
    return dy * dy + dx * dx >= int64_t(radius) * radius;
}

bool WriteMarkerFile(const QString& path) {
    try {
        TIEBitmap bitmap(10, 10, ie24RGB);
        auto io = TImagoIO::CreateForBitmap(&bitmap);
        TMemoryStream memory;
        // Encoding to memory before the file is opened means that a failure here leaves an
        // existing file untouched.
        io->SaveToStreamBmp(memory);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const auto& bytes = memory.Bytes();
        return file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
                   qint64(bytes.size()) &&
               file.flush();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orbipix

namespace orbipix {

void ZoomViewAtCenter(TImagoView* view, double percent) {
    if (!view)
        return;
    try {
        const QWidget* client = view->viewport();
        view->ZoomAt(client->width() / 2, client->height() / 2, percent, false);
    } catch (...) {
        // The view keeps its zoom.
    }
}

} // namespace orbipix
