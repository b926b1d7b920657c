/*
 * Scales one bitmap into another that the caller has already sized. There is an entry point each
 * for 24-bit colour, 8-bit grey and 1-bit sources; a source of another kind makes it return
 * without writing. Each first lets ExtremeReductionFilter replace the filter for very strong
 * reductions, then picks a specialised scaler or the general TablePath. TablePath weighs both
 * axes, filters the rows into an intermediate buffer and then the columns into the destination, on
 * several workers if allowed. IEInstallResampleHooks enters these functions in the container's
 * hook table and has to run before that table is used.
 */
#include "imaging/processing/resample.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/container/iedraw.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieresamplehooks.h"
#include "imaging/processing/arearesample.h"
#include "imaging/processing/fastresample.h"
#include "imaging/processing/resamplebands.h"
#include "imaging/processing/resamplerows.h"

namespace orbipix {

namespace {

// What the rows of the source hold for the table path.
enum class TTableSource {
    Color, // ie24RGB, three bytes per pixel, into ie24RGB
    Gray,  // one byte per pixel, into one byte per pixel
    Bits,  // ie1g read as 0 and 255, into the grey of an ie24RGB image
};

// The range test relies on these filters standing next to each other in the enumeration.
bool IsWicFilter(int filter) {
    return filter >= rfIEWic && filter <= rfIEBestBic;
}

// The separable filter-table resample: a horizontal pass of every source row into an intermediate
// of dw x sh, then a vertical pass into the destination, each pass on band workers when allowed.
void TablePath(TIEBaseBitmap* source, TIEBaseBitmap* dest, int filter, TTableSource kind,
               bool allowWorkers, void* sender, const TIEProgressEvent& onProgress) {
    const int32_t sw = source->Width(), sh = source->Height();
    const int32_t dw = dest->Width(), dh = dest->Height();
    // A source of a single pixel is refused, while one that is a single pixel wide but taller goes
    // on.
    if (sw < 1 || sh < 1 || (sw < 2 && sh < 2) || dw < 1 || dh < 1)
        return;
    // A 1-bit source is filtered as one grey channel and spread over three bytes only when the
    // destination row is written.
    const int32_t channels = kind == TTableSource::Color ? 3 : 1;
    const TTablePlan::TKind acrossKind =
        channels == 3 ? TTablePlan::Horizontal3 : TTablePlan::Horizontal1;
    const bool progress = bool(onProgress);
    const int32_t workers =
        allowWorkers && CanUseWorkers(sw >= 300 && sh >= 300 && dw >= 300 && dh >= 300, progress,
                                      source, dest)
            ? ResampleWorkerCount()
            : 1;
    // Progress counts source rows first and destination rows after them. The extra 0.5 keeps the
    // last report below 100: with 300 and 100 rows it is 400 * 100 / 400.5, cut to 99.
    const double step = 100.0 / (sh + dh + 0.5);

    // Every buffer a worker touches is made here, before the bands start.
    TResampleWeigher weighAcross(sw, dw, filter), weighDown(sh, dh, filter);
    // Optional because a plan can be built only from finished weights, which exist after the first
    // phase.
    std::optional<TTablePlan> across, down;
    const int32_t bytes = dw * channels;
    // Rows are kept at a padded length in the intermediate. `bytes` is the part that holds pixels,
    // `stride` the distance from one row to the next.
    const int32_t stride = PaddedRowBytes(bytes);
    const TResampleIntermediate inter(sh, stride);
    std::vector<THorizontalScratch> hScratch(static_cast<size_t>(workers));
    std::vector<TVerticalScratch> vScratch(static_cast<size_t>(workers));
    std::vector<std::vector<uint8_t>> bitRows(static_cast<size_t>(workers));
    std::vector<std::vector<uint8_t>> outRows(static_cast<size_t>(workers));
    // Each worker gets its own scratch and row buffers, picked by the worker number passed to
    // Band, so the bands share no writable buffer and need no locks.
    for (int32_t w = 0; w < workers; ++w) {
        TTablePlan::Prepare(hScratch[w], acrossKind, sw);
        TTablePlan::Prepare(vScratch[w], weighDown.Room());
        if (kind == TTableSource::Bits)
            bitRows[w].resize(size_t(sw));
        outRows[w].resize(size_t(stride));
    }
    // Colour rows of an image in memory go through two at a time (a file-stored image maps one
    // row at a time); the progress handler gets every row.
    const bool twoRows = kind == TTableSource::Color && !progress && !IsFileStored(source);

    // The weights of both axes are weighed, then laid out for the row loops (positions
    // 0 .. dw - 1 across, the rest down), then come the rows and then the columns; one set of
    // workers for all four steps.
    auto acrossAndDown = [dw](TIEBand band, auto across, auto down) {
        // One band may cover both axes. With dw = 400, the band 350 to 449 weighs 350 to 399
        // across and 0 to 49 down.
        if (band.first < dw)
            across(band.first, std::min(band.last, dw - 1));
        if (band.last >= dw)
            down(std::max(band.first, dw) - dw, band.last - dw);
    };
    TResamplePhase weigh;
    weigh.Lines = dw + dh;
    weigh.Band = [&](int32_t, TIEBand band) {
        acrossAndDown(
            band, [&](int32_t a, int32_t b) { weighAcross.Weigh(a, b); },
            [&](int32_t a, int32_t b) { weighDown.Weigh(a, b); });
    };
    // Has to run between the two phases: it takes the complete weights of both axes and creates
    // the plans that the pack phase fills.
    weigh.Then = [&] {
        across.emplace(weighAcross.Take(), acrossKind, false);
        down.emplace(weighDown.Take(), TTablePlan::Vertical, false);
    };
    TResamplePhase pack;
    pack.Lines = dw + dh;
    pack.Band = [&](int32_t, TIEBand band) {
        acrossAndDown(
            band, [&](int32_t a, int32_t b) { across->Pack(a, b); },
            [&](int32_t a, int32_t b) { down->Pack(a, b); });
    };
    // The horizontal pass. Each source row writes only the intermediate row of the same number, so
    // bands can run side by side.
    TResamplePhase rows;
    rows.Lines = sh;
    rows.Band = [&](int32_t w, TIEBand band) {
        for (int32_t y = band.first; y <= band.last; ++y) {
            uint8_t* out = inter.Row(y);
            // y < band.last keeps the second row of a pair inside this worker's band. In a band 0
            // to 4 the pairs are 0-1 and 2-3, and row 4 takes the single-row path below.
            if (twoRows && y < band.last) {
                uint8_t* next = inter.Row(y + 1);
                across->FilterRows(source->Scanline(y), source->Scanline(y + 1), sw, out, next,
                                   hScratch[w]);
                std::memset(out + bytes, 0, size_t(stride - bytes));
                std::memset(next + bytes, 0, size_t(stride - bytes));
                // Steps over the second row of the pair; the loop's own increment then moves on to
                // the next pair.
                ++y;
                continue;
            }
            const uint8_t* src = source->Scanline(y);
            if (kind == TTableSource::Bits) {
                uint8_t* expanded = bitRows[w].data();
                for (int32_t x = 0; x < sw; ++x)
                    expanded[x] = TestRowBit(src, x) ? 255 : 0;
                src = expanded;
            }
            across->FilterRow(src, sw, out, hScratch[w]);
            // The vertical loop reads whole padded rows.
            std::memset(out + bytes, 0, size_t(stride - bytes));
            if (progress)
                onProgress(sender, int32_t((y + 1) * step));
        }
    };
    // The vertical pass. One destination row draws on several intermediate rows, which other
    // workers may have written, so the whole horizontal pass must be finished first.
    TResamplePhase columns;
    columns.Lines = dh;
    columns.Band = [&](int32_t w, TIEBand band) {
        uint8_t* row = outRows[w].data();
        for (int32_t i = band.first; i <= band.last; ++i) {
            // The filter works on padded lengths, so it writes to the worker's own buffer. Only
            // the real pixels are then copied or spread into Dest.
            down->FilterColumnRow(i, inter.Data(), stride, bytes, row, vScratch[w]);
            uint8_t* out = dest->Scanline(i);
            if (kind == TTableSource::Bits) {
                for (int32_t x = 0; x < dw; ++x)
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
            } else {
                std::memcpy(out, row, size_t(bytes));
            }
            if (progress)
                onProgress(sender, int32_t((sh + i + 1) * step));
        }
    };
    // The phases run in the order of this list, and each one uses what the one before it produced.
    RunResamplePhases(workers, {weigh, pack, rows, columns});
}

bool AllSidesAtLeast(TIEBaseBitmap* source, TIEBaseBitmap* dest, int32_t side) {
    return source->Width() >= side && source->Height() >= side && dest->Width() >= side &&
           dest->Height() >= side;
}

} // namespace

// Below 0.3 per cent of the source size on either axis, one destination pixel stands for more than
// 333 source pixels, and the fast linear scaler takes over from the chosen filter. No filter and
// the fast linear ones stay as they are.
int ExtremeReductionFilter(int filter, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    if (filter == rfNone || (filter >= rfFastLinear && filter <= rfFastestLinear))
        return filter;
    // From 10000 columns, 29 give 0.29 and switch the filter, while 30 give 0.3 and do not. The
    // test on sw avoids dividing by zero.
    const bool narrow = sw > 0 && dw * 100.0 / sw < 0.3;
    const bool low = sh > 0 && dh * 100.0 / sh < 0.3;
    return narrow || low ? rfFastLinear : filter;
}

void ResampleWithFilter(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, TResampleFilter Filter,
                        const TIEProgressEvent& OnProgress, void* Sender) {
    try {
        // Only the source's format is checked at this point. Dest's is checked further down, for
        // the table path alone.
        if (Source->PixelFormat() != ie24RGB)
            return;
        if (Filter == rfNone) {
            // StretchNearest needs the derived bitmap class, so with any other kind of bitmap
            // nothing is drawn.
            auto* source = dynamic_cast<TIEBitmap*>(Source);
            auto* dest = dynamic_cast<TIEBitmap*>(Dest);
            if (source != nullptr && dest != nullptr)
                StretchNearest(source, dest, Sender, OnProgress);
            return;
        }
        const int32_t sw = Source->Width(), sh = Source->Height();
        const int32_t dw = Dest->Width(), dh = Dest->Height();
        int filter = ExtremeReductionFilter(Filter, sw, sh, dw, dh);
        // No system scaler: its three filters run as rfLanczos1.
        if (IsWicFilter(filter))
            filter = rfLanczos1;
        const bool progress = bool(OnProgress);
        switch (filter) {
        case rfFastLinear:
            FastLinearResample(Source, Dest, Sender, OnProgress);
            return;
        case rfFastestLinear:
            FastestLinearResample(Source, Dest, Sender, OnProgress);
            return;
        case rfProjectBW:
            ProjectToBWBitmap(Source, Dest, false, Sender, OnProgress);
            return;
        case rfProjectWB:
            ProjectToBWBitmap(Source, Dest, true, Sender, OnProgress);
            return;
        case rfBilinear:
            // The size test comes first, so the divisions never see a zero height or width.
            // Enlargements up to 50 times may still use workers: 300 to 15000 passes, 300 to 15001
            // does not.
            if (CanUseWorkers(AllSidesAtLeast(Source, Dest, 300) && dh / double(sh) <= 50 &&
                                  dw / double(sw) <= 50,
                              progress, Source, Dest))
                AreaResampleThreaded(Source, Dest, 0);
            else
                AreaResample(Source, Dest, 0, Sender, OnProgress);
            return;
        case rfBicubic:
            // Stricter than the bilinear case: here only images that grow on neither side may use
            // workers, so 400 x 400 to 800 x 800 runs through AreaResample.
            if (CanUseWorkers(AllSidesAtLeast(Source, Dest, 300) && dh <= sh && dw <= sw, progress,
                              Source, Dest))
                AreaResampleThreaded(Source, Dest, 1);
            else
                AreaResample(Source, Dest, 1, Sender, OnProgress);
            return;
        default:
            break;
        }
        // The table path writes three bytes for each pixel, so a destination of another format has
        // to be refused.
        if (Dest->PixelFormat() != ie24RGB)
            return;
        TablePath(Source, Dest, filter, TTableSource::Color, true, Sender, OnProgress);
    } catch (...) {
        // Failures are silent by contract; Dest may be partly written.
    }
}

void ResampleGrayChannel(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, TResampleFilter Filter) {
    // Tests the bit count and not the format, so any bitmap with 8 bits per pixel is accepted.
    if (Source->BitCount() != 8 || Dest->BitCount() != 8)
        return;
    const int filter = ExtremeReductionFilter(Filter, Source->Width(), Source->Height(),
                                              Dest->Width(), Dest->Height());
    // Nothing is written without a filter; unlike the colour entry point, this one has no
    // nearest-pixel path.
    if (filter == rfNone)
        return;
    // The filters in this range share one fast routine, which is not told which of them was asked
    // for.
    if (filter >= rfFastLinear && filter <= rfIEBestBic) {
        ResampleGrayChannelFast(Source, Dest);
        return;
    }
    // Runs on the calling thread only and reports no progress.
    TablePath(Source, Dest, filter, TTableSource::Gray, false, nullptr, {});
}

// Unlike the colour entry point, this one takes no progress handler. The filters not listed in the
// switch go to the table path, which turns the bits into grey.
void ResampleBWBitmap(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, TResampleFilter Filter) {
    if (Source->PixelFormat() != ie1g)
        return;
    const int filter = ExtremeReductionFilter(Filter, Source->Width(), Source->Height(),
                                              Dest->Width(), Dest->Height());
    switch (filter) {
    case rfNone:
        return;
    case rfProjectBW:
        ProjectBWBitmap(Source, Dest, false);
        return;
    case rfProjectWB:
        ProjectBWBitmap(Source, Dest, true);
        return;
    // These seven give the same result, since the routine they share does not receive the filter.
    case rfFastLinear:
    case rfFastestLinear:
    case rfBilinear:
    case rfBicubic:
    case rfIEWic:
    case rfIEBic:
    case rfIEBestBic:
        ResampleBWToGrayFast(Source, Dest);
        return;
    default:
        break;
    }
    // The table path writes its grey into all three bytes of a pixel, which only an ie24RGB
    // destination has room for.
    if (Dest->PixelFormat() == ie24RGB)
        TablePath(Source, Dest, filter, TTableSource::Bits, true, nullptr, {});
}

// The hooks take references and pass on pointers. The colour hook gives no progress handler, so
// scaling started through the container reports nothing.
void IEInstallResampleHooks() {
    IEResampleHooks().ResampleWithFilter = [](TIEBitmap& source, TIEBitmap& dest,
                                              TResampleFilter filter) {
        ResampleWithFilter(&source, &dest, filter);
    };
    IEResampleHooks().ResampleBWToGray = [](TIEBitmap& source, int32_t x1, int32_t y1, int32_t x2,
                                            int32_t y2, TIEBitmap& dest) {
        ResampleBWToGray(&source, x1, y1, x2, y2, &dest);
    };
    IEResampleHooks().ResampleBWBitmap = [](TIEBitmap& source, TIEBitmap& dest,
                                            TResampleFilter filter) {
        ResampleBWBitmap(&source, &dest, filter);
    };
    IEResampleHooks().ResampleGrayChannel = [](TIEBitmap& source, TIEBitmap& dest,
                                               TResampleFilter filter) {
        ResampleGrayChannel(&source, &dest, filter);
    };
}

} // namespace orbipix
