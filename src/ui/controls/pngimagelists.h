// Image lists filled from a collection of PNG pictures (the toolbar's and the buttons' icons),
// and the toolbar items' margins at the screen's DPI.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QSize>

class QToolBar;

namespace orbipix {

// A list of pictures of one size.
struct TPngImageList {
    QSize Size;
    std::vector<QImage> Images;
};

// Sets the list's size, empties it and, when the collection holds at least last + 1 pictures
// and last >= first, appends copies of pictures first .. last in order.
void LoadPngImageListRange(const std::vector<QImage>& collection, TPngImageList& list, int width,
                           int height, int first, int last);
// Sets the list's size and empties it, then adds pictures first1 .. last1 (when last1 >= first1)
// and pictures first2 .. last2 only when last2 > first2 and first2 > last1; each is drawn on an
// opaque 24-bit picture of the list's size whose uncovered pixels are magenta (255, 0, 255), the
// mask colour.
void LoadImageListFromPngs(const std::vector<QImage>& collection, TPngImageList& list, int width,
                           int height, int first1, int last1, int first2, int last2);

// A toolbar item's margins (height and width), as the toolbar's margin styles give them.
struct TItemMargins {
    int32_t H = 0;
    int32_t W = 0;
    bool operator==(const TItemMargins&) const = default;
};
// The scaled margins of an item of the kind when it still has the kind's design margins; none
// for other margins (the item is left alone).
std::optional<TItemMargins> ScaledToolbarItemMargins(int32_t kind, TItemMargins current);

} // namespace orbipix
