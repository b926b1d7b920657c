// The QImage side of TIEBitmap: ieTBitmap storage and the calls that take or give a QImage. The
// rest of the container reaches it only through the table installed here, so that a program
// which leaves this file out of its link needs no Qt GUI library.
#include <algorithm>

#include <QImage>

#include "imaging/container/ieutils.h"

extern "C" {
// Asked for by the container library's link option, which keeps this file in every program;
// the command-line tool defines it itself to leave the file out.
extern const int orbipix_container_qimage_anchor;
const int orbipix_container_qimage_anchor = 0;
}

namespace orbipix {

namespace {

QImage::Format VclFormatOf(TIEPixelFormat format) {
    switch (format) {
    case ie1g:
        return QImage::Format_Mono;
    case ie8p:
    case ie8g:
    case ie16g:
        return QImage::Format_Indexed8;
    case ie24RGB:
        return QImage::Format_BGR888;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

void IESetGreyPalette(QImage& bitmap) {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    bitmap.setColorTable(table);
}

const bool TIEBitmap::vclCallsInstalled_ = TIEBitmap::InstallVclCalls();

bool TIEBitmap::InstallVclCalls() {
    static const TVclCalls calls{
        // allocate
        [](TIEBitmap& b) {
            const int64_t size = int64_t(b.rowLen_) * b.height_;
            if (IEGetPhysicalMemory(false) < size)
                return false;
            const QImage::Format format = VclFormatOf(b.pixelFormat_);
            if (format == QImage::Format_Invalid)
                return false; // float, CMYK and 48-bit pixels have no QImage form
            if (b.pixelFormat_ == ie16g)
                b.pixelFormat_ = ie8g;
            if (!b.vclBitmapNotOwned_) {
                b.ownedVclBitmap_.reset(new QImage());
                b.vclBitmap_ = b.ownedVclBitmap_.get();
            }
            *b.vclBitmap_ = QImage(b.width_, b.height_, format);
            if (b.vclBitmap_->isNull())
                return false;
            b.vclBitmap_->fill(0);
            if (format == QImage::Format_Mono)
                b.vclBitmap_->setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            else if (b.pixelFormat_ == ie8g)
                IESetGreyPalette(*b.vclBitmap_);
            else if (format == QImage::Format_Indexed8)
                b.UpdateVclPalette();
            b.bitCount_ = IEBitsPerPixel(b.pixelFormat_);
            b.BuildVclRowTable();
            return true;
        },
        // buildRowTable
        [](TIEBitmap& b) {
            QImage& image = *b.vclBitmap_;
            b.rowLen_ = int32_t(image.bytesPerLine());
            b.rowTable_.resize(size_t(std::max(0, image.height())));
            for (int r = 0; r < image.height(); ++r)
                b.rowTable_[size_t(r)] = image.scanLine(r); // detaches: the rows are ours alone
        },
        // formatOf: what sync makes of the QImage; formats other than these three become 24-bit.
        [](const TIEBitmap& b) {
            const QImage::Format format = b.vclBitmap_->format();
            if (format == QImage::Format_Mono)
                return ie1g;
            if (format == QImage::Format_Indexed8)
                // A QImage cannot tell grey from palette pixels: keep what the image was.
                return b.pixelFormat_ == ie8g || b.pixelFormat_ == ie8p
                           ? b.pixelFormat_
                           : (b.isAlpha_ ? ie8g : ie8p);
            return ie24RGB;
        },
        // rowLen
        [](const TIEBitmap& b) {
            const QImage& image = *b.vclBitmap_;
            const QImage::Format format = image.format();
            if (image.isNull() || format == QImage::Format_Mono ||
                format == QImage::Format_Indexed8 || format == QImage::Format_BGR888)
                return int32_t(image.bytesPerLine());
            return int32_t((int64_t(image.width()) * 24 + 31) / 32 * 4); // once made 24-bit
        },
        // size
        [](const QImage& image) { return image.size(); },
        // crop
        [](TIEBitmap& b, int32_t width, int32_t height) {
            *b.vclBitmap_ = b.vclBitmap_->copy(0, 0, width, height);
        },
        // sync
        [](TIEBitmap& b) {
            QImage& image = *b.vclBitmap_;
            if (image.format() != QImage::Format_Mono &&
                image.format() != QImage::Format_Indexed8 &&
                image.format() != QImage::Format_BGR888 && !image.isNull())
                image.convertTo(QImage::Format_BGR888);
            const TIEPixelFormat format = b.FormatOfVclBitmap();
            if (format != b.pixelFormat_ || image.width() != b.width_ ||
                image.height() != b.height_) {
                b.pixelFormat_ = format;
                b.width_ = image.width();
                b.height_ = image.height();
                b.bitCount_ = IEBitsPerPixel(format);
                if (b.alpha_ && (b.alpha_->width_ != b.width_ || b.alpha_->height_ != b.height_))
                    b.alpha_->Allocate(b.width_, b.height_, ie8g);
                b.BuildVclRowTable();
            }
            if (b.height_ > 0 && (b.rowTable_.empty() || image.scanLine(0) != b.rowTable_[0]))
                b.BuildVclRowTable(); // the QImage reallocated (or detached) its pixels
        },
        // updatePalette
        [](TIEBitmap& b) {
            QImage& image = *b.vclBitmap_;
            if (image.format() != QImage::Format_Indexed8)
                return;
            QList<QRgb> table = image.colorTable();
            table.resize(std::max<qsizetype>(table.size(), b.paletteLength_));
            for (int32_t i = 0; i < b.paletteLength_; ++i)
                table[i] =
                    qRgb(b.palette_[size_t(i)].r, b.palette_[size_t(i)].g, b.palette_[size_t(i)].b);
            image.setColorTable(table);
            if (!b.rowTable_.empty() && image.scanLine(0) != b.rowTable_[0])
                b.BuildVclRowTable();
        },
        // destroy
        [](QImage* image) { delete image; },
        // encapsulate
        [](TIEBitmap& b, QImage& bitmap) {
            if (bitmap.format() != QImage::Format_Mono &&
                bitmap.format() != QImage::Format_Indexed8 &&
                bitmap.format() != QImage::Format_BGR888)
                bitmap.convertTo(QImage::Format_BGR888);
            if (bitmap.format() == QImage::Format_Mono)
                b.pixelFormat_ = ie1g;
            else if (bitmap.format() == QImage::Format_BGR888)
                b.pixelFormat_ = ie24RGB;
            else if (b.pixelFormat_ != ie8g && b.pixelFormat_ != ie8p)
                b.pixelFormat_ = b.isAlpha_ ? ie8g : ie8p;
            b.width_ = bitmap.width();
            b.height_ = bitmap.height();
            b.bitCount_ = IEBitsPerPixel(b.pixelFormat_);
            b.location_ = ieTBitmap;
            b.vclBitmapNotOwned_ = true;
            b.vclBitmap_ = &bitmap;
            b.BuildVclRowTable();
        },
    };
    vclCalls_ = &calls;
    return true;
}

QImage* TIEBitmap::GetVclBitmap() {
    SetLocation(ieTBitmap);
    return location_ == ieTBitmap ? vclBitmap_ : nullptr;
}

} // namespace orbipix
