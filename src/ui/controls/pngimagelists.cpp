/*
 * Fills picture lists from a shared collection and looks up toolbar margins for the screen's DPI.
 * One loader copies a range as it is and takes all of it or nothing; the other paints each picture
 * onto a mask-coloured ground and cuts its ranges to what the collection holds. The margin lookup
 * is independent of both and keeps no state.
 */
#include "ui/controls/pngimagelists.h"

#include <QPainter>

#include "common/dpiscale.h"

namespace orbipix {

void LoadPngImageListRange(const std::vector<QImage>& collection, TPngImageList& list, int width,
                           int height, int first, int last) {
    // Only records the size: the copies keep their own dimensions.
    list.Size = QSize(width, height);
    list.Images.clear();
    // Compared in 64 bits, so last + 1 cannot overflow.
    if (first < 0 || last < first || int64_t(collection.size()) < int64_t(last) + 1)
        return;
    for (int i = first; i <= last; ++i)
        list.Images.push_back(collection[size_t(i)].copy());
}

namespace {

// Draws at the top left without scaling: a 16 by 16 picture on 24 by 24 leaves magenta at the
// right and bottom, and a larger one is cropped. Half-transparent pixels blend with the magenta.
QImage OnMask(const QImage& png, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    QPainter painter(&picture);
    painter.drawImage(0, 0, png);
    return picture;
}

void AddRange(const std::vector<QImage>& collection, TPngImageList& list, int first, int last) {
    // Indexes outside the collection are skipped, so -2 .. 1 adds pictures 0 and 1.
    for (int i = std::max(0, first); i <= last && i < int(collection.size()); ++i)
        list.Images.push_back(OnMask(collection[size_t(i)], list.Size));
}

} // namespace

void LoadImageListFromPngs(const std::vector<QImage>& collection, TPngImageList& list, int width,
                           int height, int first1, int last1, int first2, int last2) {
    list.Size = QSize(width, height);
    list.Images.clear();
    if (width <= 0 || height <= 0)
        return;
    if (last1 >= first1)
        AddRange(collection, list, first1, last1);
    // The strict test means a second range of one picture, such as 5 .. 5, adds nothing.
    if (last2 > first2 && first2 > last1)
        AddRange(collection, list, first2, last2);
}

std::optional<TItemMargins> ScaledToolbarItemMargins(int32_t kind, TItemMargins current) {
    const auto s = ScaleByDPI;
    TItemMargins design{1, 1}, scaled{s(2), s(2)};
    switch (kind) {
    case 1:
        design = {1, 3};
        scaled = {s(2), s(4)};
        break;
    case 2:
        design = {1, 2};
        scaled = {s(2), s(4)};
        break;
    case 3:
        design = {1, 3};
        scaled = {s(2), s(3)};
        break;
    case 4:
        design = {1, 2};
        scaled = {s(2), s(3)};
        break;
    case 5:
        design = {0, 2};
        scaled = {s(1), s(3)};
        break;
    case 6:
    case 7:
        design = {1, 3};
        // The extra pixel is added after scaling, so it stays one pixel at any DPI.
        scaled = {s(2), s(5) + 1};
        break;
    case 8:
        design = {1, 3};
        scaled = {s(2), s(4) + 1};
        break;
    default:
        break;
    }
    // Both margins must match: kind 2 accepts {1, 2} and gives none for {1, 3}.
    if (current != design)
        return std::nullopt;
    return scaled;
}

} // namespace orbipix
