// Loading a file into another window's view (the print window, a card import): every format the
// viewer shows, camera RAW files by their preview or by the viewer's RAW settings and layered PSD
// documents composed like the viewer's, decoded into that window's own TImagoView. The routines
// run on the caller's thread and show no message: a file that cannot be read leaves the view
// empty.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

namespace orbipix {

class TImagoView;
class TProgramSettings;

// Decodes the file into the view, reduced to fit maxWidth x maxHeight (never enlarged): JPEGs at
// the largest reduced scale that still covers the box, camera RAW files by their embedded
// preview (their half-size development when they have none), turned upright.
void LoadFileIntoView(const QString& path, TImagoView& view, int32_t maxWidth, int32_t maxHeight,
                      const TProgramSettings* settings);
// Decodes page `page` (1-based; 0 or less the first) at full size; camera RAW files as the RAW
// settings ask.
void LoadFileIntoViewPage(const QString& path, TImagoView& view, int32_t page,
                          const TProgramSettings* settings);

// The program-wide routine that other windows call to load a file into their view; the viewer
// frame sets it when it is made (and clears it when it goes). Empty while no frame exists.
using TLoadFileIntoViewProc =
    std::function<void(const QString& path, TImagoView& view, int32_t maxWidth, int32_t maxHeight)>;
TLoadFileIntoViewProc& LoadFileIntoViewSlot();

} // namespace orbipix
