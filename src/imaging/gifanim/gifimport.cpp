// Frames from pictures, and colour tables sorted by use.
#include <algorithm>
#include <numeric>

#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifreduce.h"

namespace orbipix {

namespace {

// Sorts the frame's local table by use, most used first; unused colours are dropped when the
// order changes. False for a table of at most one colour.
bool SortByUse(TGIFSubImage& frame) {
    TGIFColorMap& map = frame.ColorMap();
    const int32_t count = map.Count();
    if (count <= 1)
        return false;
    map.SetSorted(true);
    std::vector<int64_t> use(size_t(count), 0);
    const size_t pixels = size_t(frame.Width()) * size_t(frame.Height());
    const uint8_t* px = frame.Pixels();
    // Indexes at or past the end of the table are not counted, which keeps the writes inside
    // `use`.
    for (size_t i = 0; i < pixels; ++i)
        if (px[i] < count)
            ++use[px[i]];
    std::vector<int32_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so colours used equally often keep their old order, and a table already
    // in order of use comes out as 0, 1, 2 and so on, which the check below catches. Uses of {2,
    // 0, 5} give the order {2, 0, 1}.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return use[size_t(a)] > use[size_t(b)]; });
    if (std::is_sorted(order.begin(), order.end()))
        return true;
    // Old index to new index, the inverse of `order`: for {2, 0, 1} entry 2 becomes 0, 0 becomes 1
    // and 1 becomes 2. With 256 entries every pixel byte can be looked up.
    std::vector<uint8_t> to(256, 0);
    std::vector<uint8_t> colours;
    int32_t used = 0;
    for (size_t pos = 0; pos < order.size(); ++pos) {
        to[size_t(order[pos])] = uint8_t(pos);
        colours.insert(colours.end(), map.Data() + order[pos] * 3, map.Data() + order[pos] * 3 + 3);
        // Zero counts sort to the end, so `used` stops one past the last colour that occurs and
        // the resize below cuts only unused ones: uses of 5, 2, 0 keep two colours.
        if (use[size_t(order[pos])] > 0)
            used = int32_t(pos) + 1;
    }
    uint8_t* w = frame.Pixels();
    for (size_t i = 0; i < pixels; ++i)
        w[i] = to[w[i]];
    if (auto* gce = frame.GraphicControlExtension(); gce != nullptr && frame.Transparent())
        gce->SetTransparentColorIndex(to[size_t(gce->TransparentColorIndex())]);
    colours.resize(size_t(used) * 3);
    map.SetColors(colours);
    // SetColors clears the sorted flag, so it is set again afterwards.
    map.SetSorted(true);
    return true;
}

} // namespace

TGIFSubImage* TGIFImage::AddFrameFromImage(const QImage& source) {
    if (source.isNull())
        throw GIFException(QStringLiteral("The picture is empty."));
    // The frame stays outside the picture until AddFrame at the end, so an exception on the way
    // leaves the picture's frames as they were.
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->SetBounds(0, 0, source.width(), source.height());
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    uint8_t* px = frame->Pixels();
    if (ColorReduction == crNone) {
        // Every colour kept: at most 256 of them.
        uint32_t recent[8] = {};
        // A small cache of the last eight colours looked up spares runs of similar pixels a search
        // of the whole table. When it is full the oldest entry at the front is shifted out.
        int32_t recentIndex[8] = {};
        int recentCount = 0;
        for (int y = 0; y < argb.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                const uint32_t colour =
                    uint32_t(qRed(row[x]) | qGreen(row[x]) << 8 | qBlue(row[x]) << 16);
                int32_t index = -1;
                for (int k = recentCount - 1; k >= 0 && index < 0; --k)
                    if (recent[k] == colour)
                        index = recentIndex[k];
                if (index < 0) {
                    index = frame->ColorMap().FindOrAppendColor(colour);
                    if (recentCount == 8) {
                        std::move(recent + 1, recent + 8, recent);
                        std::move(recentIndex + 1, recentIndex + 8, recentIndex);
                        --recentCount;
                    }
                    recent[recentCount] = colour;
                    recentIndex[recentCount++] = index;
                }
                *px++ = uint8_t(index);
            }
        }
    } else {
        const TReducedPicture reduced =
            ReduceToPalette(argb, ColorReduction, DitherKind, ReductionBits);
        if (reduced.Empty())
            throw GIFException(QStringLiteral("The picture cannot be reduced to a palette."));
        std::copy(reduced.Indexes.begin(), reduced.Indexes.end(), px);
        frame->ColorMap().SetColors(reduced.Palette);
    }
    // Pixels of alpha 0 become a transparent entry added to the table.
    bool masked = false;
    for (int y = 0; y < argb.height() && !masked; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width() && !masked; ++x)
            masked = qAlpha(row[x]) == 0;
    }
    if (masked) {
        // Dropping unused colours first can free the slot that the transparent entry needs.
        SortByUse(*frame);
        const int32_t count = frame->ColorMap().Count();
        // The new index must fit a byte: with 255 colours it is 255. A table that still holds 256
        // gets no transparent entry.
        if (count >= 1 && count <= 255) {
            // Appended without looking for an equal colour, so that opaque black pixels keep an
            // index of their own and do not turn transparent.
            const int32_t index = frame->ColorMap().AppendColor(0);
            uint8_t* p = frame->Pixels();
            for (int y = 0; y < argb.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
                for (int x = 0; x < argb.width(); ++x, ++p)
                    if (qAlpha(row[x]) == 0)
                        *p = uint8_t(index);
            }
            auto gce = std::make_unique<TGIFGraphicControlExtension>(frame.get());
            gce->SetTransparent(true);
            gce->SetTransparentColorIndex(index);
            frame->AddExtension(std::move(gce));
        }
    }
    // Taken before the move, after which `frame` is null; the picture owns the frame from then on.
    TGIFSubImage* raw = frame.get();
    AddFrame(std::move(frame));
    return raw;
}

} // namespace orbipix
