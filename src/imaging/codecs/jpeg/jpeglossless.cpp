/*
 * Turns, flips and crops a JPEG held in memory by rearranging its DCT coefficient blocks instead
 * of decoding to pixels. JpegTransformMemory fills a TJob, RunTransform reads the coefficients,
 * sizes the output and writes it through libjpeg, MoveComponent places the blocks, and EndJob
 * releases the codec. The job is the state they share, because a codec error jumps back to the top
 * of RunTransform and abandons its locals. EndJob comes last, once the result or the message has
 * been taken out. The remaining functions compose transforms as small matrices and map codes and
 * EXIF orientations to them.
 */
#include "imaging/codecs/jpeg/jpeglossless.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

namespace {

using jpegcodec::TErrorMgr;

// How each output block is found: the output axes that are mirrored (within whole MCUs), and
// whether rows and columns swap. Every turn and flip is a combination of the three.
struct TGeometry {
    bool transpose = false, mirrorX = false, mirrorY = false;
};

// Mirrors apply to output axes, after the swap. For Rotate90 the output's top-left block is
// therefore looked up in source column 0, last row: the bottom-left corner moves to the top left,
// a clockwise turn. None and Crop take the default and move nothing within the region.
TGeometry GeometryOf(TJpegTransform t) {
    switch (t) {
    case TJpegTransform::Rotate90:
        return {true, true, false};
    case TJpegTransform::Rotate180:
        return {false, true, true};
    case TJpegTransform::Rotate270:
        return {true, false, true};
    case TJpegTransform::FlipHorizontal:
        return {false, true, false};
    case TJpegTransform::FlipVertical:
        return {false, false, true};
    case TJpegTransform::Transpose:
        return {true, false, false};
    case TJpegTransform::Transverse:
        return {true, true, true};
    default:
        return {};
    }
}

// kCodec stands for an error raised by libjpeg; the others are set by RunTransform just before it
// returns. JpegTransformMemory picks its message by this value.
enum TFailure { kOk, kCodec, kNotPerfect, kBadCrop, kTooLarge };

// Everything the codec routine touches lives here, outside the frame that holds the jump target.
struct TJob {
    // Borrowed from the caller's byte array, which must outlive RunTransform.
    const unsigned char* in = nullptr;
    unsigned long inSize = 0;
    TGeometry geometry;
    bool crop = false;
    TJpegCrop rect;
    bool perfect = false;
    bool headerOnly = false; // no transform: only the size is read, the bytes stay as they are
    // A limit in bytes for the source and output coefficients together. A file of 10,000 bytes
    // gets 67,108,864 + 40,960,000 = 108,068,864, unless MaxAllocation is lower.
    int64_t memoryCap = 0;

    // Both codec objects keep a pointer to this one, so the job must not move while they exist.
    TErrorMgr err{};
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    // Set once the create call has returned, so that EndJob destroys just what was created.
    bool srcCreated = false, dstCreated = false;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    JDIMENSION outWidth = 0, outHeight = 0;
    TFailure failure = kOk;
};

JDIMENSION DivRoundUp(JDIMENSION a, JDIMENSION b) {
    return (a + b - 1) / b;
}

// Blocks a component array needs, padded to whole MCUs, for a picture of the given size.
int64_t PaddedBlocks(JDIMENSION width, JDIMENSION height, int h, int v, int maxH, int maxV) {
    const int64_t wb = DivRoundUp(DivRoundUp(width * JDIMENSION(h), JDIMENSION(maxH)), DCTSIZE);
    const int64_t hb = DivRoundUp(DivRoundUp(height * JDIMENSION(v), JDIMENSION(maxV)), DCTSIZE);
    return DivRoundUp(JDIMENSION(wb), JDIMENSION(h)) * int64_t(h) *
           (DivRoundUp(JDIMENSION(hb), JDIMENSION(v)) * int64_t(v));
}

// Swapped coefficients need their quantiser steps swapped too, or each would be scaled by the step
// of another frequency. The inner loop stays below the diagonal, since visiting a pair twice would
// swap it back.
void TransposeQuantTables(j_compress_ptr dst) {
    for (JQUANT_TBL* table : dst->quant_tbl_ptrs) {
        if (!table)
            continue;
        for (int i = 0; i < DCTSIZE; ++i)
            for (int j = 0; j < i; ++j)
                std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
    }
}

// Moves the blocks of one component. The coefficient at row v, column u (frequencies) of an
// output block comes from (u, v) of its source block when transposed, and changes sign for odd
// u on a mirrored X axis and for odd v on a mirrored Y axis. Blocks outside the mirrored span
// (only in a picture smaller than one MCU along that axis) keep their place along it.
void MoveComponent(TJob& job, int ci, jvirt_barray_ptr srcArray, jvirt_barray_ptr dstArray,
                   JDIMENSION dstWidthBlocks, JDIMENSION dstHeightBlocks, JDIMENSION mirrorX,
                   JDIMENSION mirrorY, JDIMENSION offsetX, JDIMENSION offsetY) {
    const TGeometry& g = job.geometry;
    const jpeg_component_info& sc = job.src.comp_info[ci];
    // The padding blocks that fill the last MCU count as source blocks here, so they can be copied
    // like the others.
    const JDIMENSION srcWidthBlocks =
        JDIMENSION(DivRoundUp(sc.width_in_blocks, JDIMENSION(sc.h_samp_factor)) * sc.h_samp_factor);
    const JDIMENSION srcHeightBlocks = JDIMENSION(
        DivRoundUp(sc.height_in_blocks, JDIMENSION(sc.v_samp_factor)) * sc.v_samp_factor);
    const int dstV = job.dst.comp_info[ci].v_samp_factor;

    // Index maps and signs for the four cases of mirroring.
    int perm[DCTSIZE2];
    // The first index holds the mirroring: bit 0 for X, bit 1 for Y. With both set, the
    // coefficient at u = 1, v = 1 changes sign twice and keeps its value.
    JCOEF sign[4][DCTSIZE2];
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < DCTSIZE; ++u) {
            const int k = v * DCTSIZE + u;
            // Transposed, k = 1 (v = 0, u = 1) reads source coefficient 8, the first vertical
            // frequency.
            perm[k] = g.transpose ? u * DCTSIZE + v : k;
            for (int m = 0; m < 4; ++m) {
                const bool flipU = (m & 1) && (u & 1);
                const bool flipV = (m & 2) && (v & 1);
                sign[m][k] = JCOEF(flipU != flipV ? -1 : 1);
            }
        }

    auto* mem = job.src.mem;
    // Rows are fetched dstV at a time, the most this array was requested to hand out in one
    // access. The height is a multiple of dstV, so the last group is complete.
    for (JDIMENSION rowGroup = 0; rowGroup < dstHeightBlocks; rowGroup += JDIMENSION(dstV)) {
        JBLOCKARRAY dstRows = mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&job.dst),
                                                      dstArray, rowGroup, JDIMENSION(dstV), TRUE);
        for (int r = 0; r < dstV; ++r) {
            const JDIMENSION dy = rowGroup + JDIMENSION(r);
            const bool flipY = g.mirrorY && dy < mirrorY;
            // With a span of 6 block rows, output row 0 reads row 5 and row 5 reads row 0, while
            // row 6 stays row 6. The crop offset is added afterwards, so mirroring happens inside
            // the region.
            const JDIMENSION uy = flipY ? mirrorY - 1 - dy : dy;
            JBLOCKROW out = dstRows[r];
            JBLOCKROW plainRow = nullptr;
            // Without a swap, one output row reads from a single source row, which is fetched once
            // here instead of for every block.
            if (!g.transpose) {
                const JDIMENSION sy = uy + offsetY;
                if (sy < srcHeightBlocks)
                    plainRow = mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&job.src),
                                                       srcArray, sy, 1, FALSE)[0];
            }
            for (JDIMENSION dx = 0; dx < dstWidthBlocks; ++dx) {
                const bool flipX = g.mirrorX && dx < mirrorX;
                const JDIMENSION ux = flipX ? mirrorX - 1 - dx : dx;
                const JCOEF* in = nullptr;
                if (g.transpose) {
                    // The output row selects the source column and the output column the source
                    // row, so each block along this row needs another source row. The offsets
                    // already belong to the source axes and are not swapped.
                    const JDIMENSION sx = uy + offsetX, sy = ux + offsetY;
                    if (sx < srcWidthBlocks && sy < srcHeightBlocks)
                        in = mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&job.src),
                                                     srcArray, sy, 1, FALSE)[0][sx];
                } else if (plainRow && ux + offsetX < srcWidthBlocks) {
                    in = plainRow[ux + offsetX];
                }
                JCOEF* o = out[dx];
                // A position beyond the padded source array becomes a block of zeros. The output
                // array was requested without clearing, so it has to be written here.
                if (!in) {
                    std::fill(o, o + DCTSIZE2, JCOEF(0));
                    continue;
                }
                // The bits match the order in which the sign table was filled.
                const JCOEF* s = sign[(flipX ? 1 : 0) | (flipY ? 2 : 0)];
                for (int k = 0; k < DCTSIZE2; ++k)
                    o[k] = JCOEF(in[perm[k]] * s[k]);
            }
        }
    }
}

// The whole transform. Holds the codec's jump target: no object with a destructor lives in this
// frame, and the job keeps everything read after a jump.
void RunTransform(TJob& job) {
    // setjmp returns 0 on the direct call and a nonzero value when a codec error jumps back here.
    // A reason that is already recorded is kept.
    if (setjmp(job.err.jump)) {
        if (job.failure == kOk)
            job.failure = kCodec;
        return;
    }
    jpeg_decompress_struct* src = &job.src;
    jpeg_compress_struct* dst = &job.dst;
    // The error manager has to be in place before the create call, which can itself raise an
    // error.
    src->err = jpegcodec::InitErrorMgr(job.err, nullptr);
    jpeg_create_decompress(src);
    job.srcCreated = true;
    jpegcodec::InstallScanLimit(src, job.err);
    // The memory manager exists only after creation, and the limit must be set before the library
    // reserves its large arrays.
    src->mem->max_memory_to_use = long(job.memoryCap);
    jpeg_mem_src(src, job.in, job.inSize);
    // Markers must be requested before the header is read, otherwise the library skips their
    // contents. The limit of 0xFFFF exceeds the longest segment a 16-bit length can describe.
    jpeg_save_markers(src, JPEG_COM, 0xFFFF);
    for (int i = 0; i < 16; ++i)
        jpeg_save_markers(src, JPEG_APP0 + i, 0xFFFF);
    jpeg_read_header(src, TRUE);

    const TGeometry& g = job.geometry;
    const int maxH = src->max_h_samp_factor, maxV = src->max_v_samp_factor;
    // With 2 x 2 sampling an MCU covers 16 x 16 pixels, with 2 x 1 sampling 16 x 8.
    const JDIMENSION mcuW = JDIMENSION(maxH * DCTSIZE), mcuH = JDIMENSION(maxV * DCTSIZE);
    const JDIMENSION width = src->image_width, height = src->image_height;
    // The sides are bounded before PaddedBlocks multiplies them by sampling factors in 32-bit
    // arithmetic.
    if (width > JDIMENSION(limits::kMaxSide) || height > JDIMENSION(limits::kMaxSide)) {
        job.failure = kTooLarge;
        return;
    }
    // This comes after the size check, so a picture with too long a side is refused even when
    // nothing is to be transformed.
    if (job.headerOnly) {
        job.outWidth = width;
        job.outHeight = height;
        return;
    }
    int64_t blocks = 0;
    for (int ci = 0; ci < src->num_components; ++ci)
        blocks += PaddedBlocks(width, height, src->comp_info[ci].h_samp_factor,
                               src->comp_info[ci].v_samp_factor, maxH, maxV);
    // Source and output arrays together.
    if (blocks * int64_t(sizeof(JBLOCK)) * 2 > job.memoryCap) {
        job.failure = kTooLarge;
        return;
    }

    // The source region (in whole MCUs from its top-left corner) and the output size.
    JDIMENSION offsetMcuX = 0, offsetMcuY = 0, regionW = width, regionH = height;
    if (job.crop) {
        const TJpegCrop& r = job.rect;
        // Negative values are ruled out first, since the casts to the unsigned type would turn
        // them into huge ones.
        if (r.Left < 0 || r.Top < 0 || r.Width <= 0 || r.Height <= 0 ||
            JDIMENSION(r.Left) >= width || JDIMENSION(r.Top) >= height) {
            job.failure = kBadCrop;
            return;
        }
        offsetMcuX = JDIMENSION(r.Left) / mcuW;
        offsetMcuY = JDIMENSION(r.Top) / mcuH;
        const JDIMENSION x0 = offsetMcuX * mcuW, y0 = offsetMcuY * mcuH;
        // With 16-pixel MCUs, Left 20 and Width 30 start at x0 = 16 and give 4 + 30 = 34 pixels.
        // In a picture 40 wide this is cut to 40 - 16 = 24.
        regionW = std::min<JDIMENSION>(JDIMENSION(r.Left) - x0 + JDIMENSION(r.Width), width - x0);
        regionH = std::min<JDIMENSION>(JDIMENSION(r.Top) - y0 + JDIMENSION(r.Height), height - y0);
    }
    // Whole MCUs along each mirrored output axis; the partial rest is trimmed.
    const JDIMENSION alongX = g.transpose ? regionH : regionW;
    const JDIMENSION alongY = g.transpose ? regionW : regionH;
    const JDIMENSION outMcuW = g.transpose ? mcuH : mcuW, outMcuH = g.transpose ? mcuW : mcuH;
    const JDIMENSION mcusX = alongX / outMcuW, mcusY = alongY / outMcuH;
    // Just the mirrored axes matter: on an axis that is not mirrored, a partial MCU stays at the
    // far edge, where the format allows it.
    if (job.perfect && ((g.mirrorX && alongX % outMcuW) || (g.mirrorY && alongY % outMcuH))) {
        job.failure = kNotPerfect;
        return;
    }
    // Rotate90 of a 100 x 50 picture with 16 x 16 MCUs has 50 pixels along X, three whole MCUs,
    // and is trimmed to 48; Y is not mirrored and keeps 100. An axis shorter than one MCU keeps
    // its length, as trimming would leave nothing.
    job.outWidth = g.mirrorX && mcusX > 0 ? mcusX * outMcuW : alongX;
    job.outHeight = g.mirrorY && mcusY > 0 ? mcusY * outMcuH : alongY;

    // Reads the whole file into coefficient arrays, so it follows the checks that can refuse the
    // job. The arrays belong to the source object and last until it is finished.
    jvirt_barray_ptr* srcArrays = jpeg_read_coefficients(src);

    // Sharing the error manager sends an encoder error to the same jump target.
    dst->err = &job.err.pub;
    jpeg_create_compress(dst);
    job.dstCreated = true;
    dst->mem->max_memory_to_use = long(job.memoryCap);
    // Since out starts as null, the library allocates the buffer with malloc, which is why EndJob
    // releases it with free.
    jpeg_mem_dest(dst, &job.out, &job.outSize);
    // Sets defaults and copies size, sampling and quantisation tables from the source, so the
    // changes for the output must come after it.
    jpeg_copy_critical_parameters(src, dst);
    dst->image_width = job.outWidth;
    dst->image_height = job.outHeight;
    // The source's own JFIF and Adobe segments are copied as they stand.
    dst->write_JFIF_header = FALSE;
    dst->write_Adobe_marker = FALSE;
    dst->arith_code = src->arith_code;
    if (g.transpose) {
        for (int ci = 0; ci < dst->num_components; ++ci)
            std::swap(dst->comp_info[ci].h_samp_factor, dst->comp_info[ci].v_samp_factor);
        TransposeQuantTables(dst);
    }
    // The output gets the library's standard progressive script in place of the source's own
    // sequence of scans.
    if (src->progressive_mode)
        jpeg_simple_progression(dst);

    // The compressor works out its own maxima only when writing starts, so they are derived here
    // by swapping those of the source.
    const int dMaxH = g.transpose ? maxV : maxH, dMaxV = g.transpose ? maxH : maxV;
    jvirt_barray_ptr* dstArrays = static_cast<jvirt_barray_ptr*>(
        dst->mem->alloc_small(reinterpret_cast<j_common_ptr>(dst), JPOOL_IMAGE,
                              sizeof(jvirt_barray_ptr) * size_t(dst->num_components)));
    for (int ci = 0; ci < dst->num_components; ++ci) {
        const int h = dst->comp_info[ci].h_samp_factor, v = dst->comp_info[ci].v_samp_factor;
        const JDIMENSION wb =
            DivRoundUp(DivRoundUp(job.outWidth * JDIMENSION(h), JDIMENSION(dMaxH)), DCTSIZE);
        const JDIMENSION hb =
            DivRoundUp(DivRoundUp(job.outHeight * JDIMENSION(v), JDIMENSION(dMaxV)), DCTSIZE);
        // FALSE skips the clearing, as MoveComponent writes each block. The last argument is the
        // number of rows one access may ask for.
        dstArrays[ci] = dst->mem->request_virt_barray(
            reinterpret_cast<j_common_ptr>(dst), JPOOL_IMAGE, FALSE,
            DivRoundUp(wb, JDIMENSION(h)) * JDIMENSION(h),
            DivRoundUp(hb, JDIMENSION(v)) * JDIMENSION(v), JDIMENSION(v));
    }
    // Storage is assigned to all requested arrays at once, so this belongs after the last request
    // and before the first access.
    dst->mem->realize_virt_arrays(reinterpret_cast<j_common_ptr>(dst));

    for (int ci = 0; ci < dst->num_components; ++ci) {
        const jpeg_component_info& sc = src->comp_info[ci];
        const int h = dst->comp_info[ci].h_samp_factor, v = dst->comp_info[ci].v_samp_factor;
        const JDIMENSION wb =
            DivRoundUp(DivRoundUp(job.outWidth * JDIMENSION(h), JDIMENSION(dMaxH)), DCTSIZE);
        const JDIMENSION hb =
            DivRoundUp(DivRoundUp(job.outHeight * JDIMENSION(v), JDIMENSION(dMaxV)), DCTSIZE);
        // Spans count output blocks and use the output's sampling factors; offsets count source
        // blocks and use the source's. Three MCUs with h = 2 make a mirrored span of 6 blocks.
        MoveComponent(job, ci, srcArrays[ci], dstArrays[ci],
                      DivRoundUp(wb, JDIMENSION(h)) * JDIMENSION(h),
                      DivRoundUp(hb, JDIMENSION(v)) * JDIMENSION(v), mcusX * JDIMENSION(h),
                      mcusY * JDIMENSION(v), offsetMcuX * JDIMENSION(sc.h_samp_factor),
                      offsetMcuY * JDIMENSION(sc.v_samp_factor));
    }

    // Begins the file; the coefficients are coded in jpeg_finish_compress. Saved markers have to
    // be written between the two calls.
    jpeg_write_coefficients(dst, dstArrays);
    for (jpeg_saved_marker_ptr m = src->marker_list; m; m = m->next)
        if (m->data_length == m->original_length)
            jpeg_write_marker(dst, m->marker, m->data, m->data_length);
    jpeg_finish_compress(dst);
    // The source is finished last because the marker list and the coefficient arrays live in its
    // memory.
    jpeg_finish_decompress(src);
}

// Frees the codec objects; a separate frame, so that a jump never lands here.
void EndJob(TJob& job) {
    // Clearing the flags and the pointer lets a second call do nothing.
    if (job.dstCreated)
        jpeg_destroy_compress(&job.dst);
    if (job.srcCreated)
        jpeg_destroy_decompress(&job.src);
    job.dstCreated = job.srcCreated = false;
    std::free(job.out);
    job.out = nullptr;
}

// Where each transform sends a point, relative to the picture's centre (y downwards).
struct TMatrix {
    int a, b, c, d; // x' = a x + b y, y' = c x + d y
    bool operator==(const TMatrix&) const = default;
};

constexpr TJpegTransform kTurnsAndFlips[] = {
    TJpegTransform::None,      TJpegTransform::Rotate90,       TJpegTransform::Rotate180,
    TJpegTransform::Rotate270, TJpegTransform::FlipHorizontal, TJpegTransform::FlipVertical,
    TJpegTransform::Transpose, TJpegTransform::Transverse,
};

// With y pointing down, Rotate90 sends (1, 0) to (0, 1), from the right to the bottom, which is
// clockwise. Crop takes the default and counts as no movement.
TMatrix MatrixOf(TJpegTransform t) {
    switch (t) {
    case TJpegTransform::Rotate90:
        return {0, -1, 1, 0};
    case TJpegTransform::Rotate180:
        return {-1, 0, 0, -1};
    case TJpegTransform::Rotate270:
        return {0, 1, -1, 0};
    case TJpegTransform::FlipHorizontal:
        return {-1, 0, 0, 1};
    case TJpegTransform::FlipVertical:
        return {1, 0, 0, -1};
    case TJpegTransform::Transpose:
        return {0, 1, 1, 0};
    case TJpegTransform::Transverse:
        return {0, -1, -1, 0};
    default:
        return {1, 0, 0, 1};
    }
}

} // namespace

TJpegTransform ExifOrientationTransform(int32_t orientation) {
    // Indexed by orientation minus one: orientation 6 reads entry 5, Rotate90.
    static constexpr TJpegTransform byOrientation[] = {
        TJpegTransform::None,         TJpegTransform::FlipHorizontal, TJpegTransform::Rotate180,
        TJpegTransform::FlipVertical, TJpegTransform::Transpose,      TJpegTransform::Rotate90,
        TJpegTransform::Transverse,   TJpegTransform::Rotate270,
    };
    return orientation >= 1 && orientation <= 8 ? byOrientation[orientation - 1]
                                                : TJpegTransform::None;
}

TJpegTransform ComposeJpegTransforms(TJpegTransform first, TJpegTransform then) {
    const TMatrix f = MatrixOf(first), t = MatrixOf(then);
    // The product t * f applies f first. Rotate90 followed by FlipHorizontal gives {0, 1, 1, 0},
    // which is Transpose. Products of the eight matrices stay among the eight, so the search finds
    // a match.
    const TMatrix m{t.a * f.a + t.b * f.c, t.a * f.b + t.b * f.d, t.c * f.a + t.d * f.c,
                    t.c * f.b + t.d * f.d};
    for (const TJpegTransform candidate : kTurnsAndFlips)
        if (MatrixOf(candidate) == m)
            return candidate;
    return TJpegTransform::None;
}

// The codes are the enum's own values, so a cast is enough, but a new enum value needs a case
// here. Code 6 is refused, and a refused code leaves transform untouched.
bool JpegTransformFromCode(int32_t code, TJpegTransform& transform) {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
        transform = TJpegTransform(code);
        return true;
    default:
        return false;
    }
}

bool JpegTransformMemory(const QByteArray& jpeg, TJpegTransform transform, const TJpegCrop& crop,
                         TJpegEdge edge, TJpegTransformOutput& output, QString& error) {
    // Cleared first, so a failed call leaves an empty result.
    output = {};
    if (jpeg.isEmpty()) {
        error = QStringLiteral("Empty JPEG data");
        return false;
    }
    auto job = std::make_unique<TJob>();
    job->in = reinterpret_cast<const unsigned char*>(jpeg.constData());
    job->inSize = static_cast<unsigned long>(jpeg.size());
    job->geometry = GeometryOf(transform);
    job->crop = transform == TJpegTransform::Crop;
    job->rect = crop;
    job->perfect = edge == TJpegEdge::Perfect;
    // The coefficients of a real photo cost at most some hundred times its file's bytes: a few
    // bytes claiming a giant picture are refused before anything is allocated.
    job->memoryCap = std::min<int64_t>(limits::MaxAllocation.load(),
                                       (int64_t{64} << 20) + int64_t(jpeg.size()) * 4096);
    job->headerOnly = transform == TJpegTransform::None;
    RunTransform(*job);
    // A job that only reads the header has no output buffer, so the buffer is required just for
    // real transforms.
    bool ok = job->failure == kOk && (job->headerOnly || (job->out && job->outSize > 0));
    if (ok) {
        // Without a transform the input bytes are handed on as they are. Otherwise QByteArray
        // copies the codec's buffer, which EndJob is about to free.
        output.Data = job->headerOnly ? jpeg
                                      : QByteArray(reinterpret_cast<const char*>(job->out),
                                                   qsizetype(job->outSize));
        output.Width = int32_t(job->outWidth);
        output.Height = int32_t(job->outHeight);
    } else {
        switch (job->failure) {
        case kNotPerfect:
            error = QStringLiteral("The picture's edge blocks cannot be turned losslessly");
            break;
        case kBadCrop:
            error = QStringLiteral("The crop rectangle lies outside the picture");
            break;
        case kTooLarge:
            error = QStringLiteral("The picture is too large for its file");
            break;
        default:
            // An error without text from the codec falls back to a general message.
            error = jpegcodec::MessageText(job->err);
            if (error.isEmpty())
                error = QStringLiteral("Corrupted JPEG data");
            break;
        }
    }
    EndJob(*job);
    return ok;
}

} // namespace orbipix
