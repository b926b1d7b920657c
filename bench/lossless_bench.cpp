// The lossless quarter turn of a 24-megapixel JPEG (6000 x 4000, quality 90, 4:2:0, baseline and
// progressive), our transform against libjpeg-turbo's own (tjTransform, the code jpegtran runs),
// both in memory on the same bytes with the partial-MCU trim. The table at the end gives the
// median times and the ratio ours / libjpeg-turbo.
#include <cstdio>
#include <string>

#include <turbojpeg.h>

#include <QByteArray>
#include <QString>

#include "benchsupport.h"
#include "imaging/codecs/jpeg/jpeglossless.h"

namespace orbipix::bench {
namespace {

// Races two lossless turns over identical encoded bytes. Each case is registered twice, once per
// library, and the reporter gathers the medians while the benchmarks run. Afterwards main pairs
// the two medians of a case again and divides them.
struct TCase {
    const char* Name;
    bool Progressive;
};
const TCase kCases[] = {{"rotate90-baseline", false}, {"rotate90-progressive", true}};

QByteArray PhotoJpeg(bool progressive) {
    TPhoto& photo = Photo();
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(h, photo.Packed.data(), kPhotoWidth, kPhotoWidth * 3, kPhotoHeight, TJPF_RGB, &jpeg,
                &size, TJSAMP_420, 90, progressive ? TJFLAG_PROGRESSIVE : 0);
    // The byte array copies the buffer that TurboJPEG allocated, so tjFree can release it straight
    // after.
    QByteArray bytes(reinterpret_cast<const char*>(jpeg), qsizetype(size));
    tjFree(jpeg);
    tjDestroy(h);
    return bytes;
}

// The first call encodes both pictures whichever one is asked for, so the single Jpeg(false) in
// main keeps both encodings out of the timings.
const QByteArray& Jpeg(bool progressive) {
    static const QByteArray baseline = PhotoJpeg(false), progressiveJpeg = PhotoJpeg(true);
    return progressive ? progressiveJpeg : baseline;
}

void Ours(benchmark::State& state, const TCase& c, int32_t) {
    const QByteArray& jpeg = Jpeg(c.Progressive);
    for (auto _ : state) {
        TJpegTransformOutput out;
        QString error;
        if (!JpegTransformMemory(jpeg, TJpegTransform::Rotate90, {}, TJpegEdge::Trim, out, error))
            state.SkipWithError(error.toStdString().c_str());
        benchmark::DoNotOptimize(out.Data.data());
    }
}

void Theirs(benchmark::State& state, const TCase& c, int32_t) {
    const QByteArray& jpeg = Jpeg(c.Progressive);
    tjhandle h = tjInitTransform();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjtransform t{};
        t.op = TJXOP_ROT90;
        // A 4:2:0 MCU covers 16 x 16 pixels, and 6000 = 375 x 16 and 4000 = 250 x 16, so the trim
        // has nothing to cut from this picture. Without the progressive option the output would be
        // baseline even for a progressive source.
        t.options = TJXOPT_TRIM | (c.Progressive ? TJXOPT_PROGRESSIVE : 0);
        if (tjTransform(h, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                        static_cast<unsigned long>(jpeg.size()), 1, &out, &size, &t, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(h));
        benchmark::DoNotOptimize(out);
        // SkipWithError does not leave the loop body, so this also runs after a failed transform;
        // tjFree accepts null.
        tjFree(out);
    }
    tjDestroy(h);
}

} // namespace
} // namespace orbipix::bench

int main(int argc, char** argv) {
    using namespace orbipix::bench;
    benchmark::Initialize(&argc, argv);
    Jpeg(false);
    for (const TCase& c : kCases) {
        RegisterRace("orbipix", Ours, c, 1);
        RegisterRace("libjpeg-turbo", Theirs, c, 1);
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s %16s %8s\n", "lossless turn", "orbipix ms", "libjpeg-turbo ms",
                "ratio");
    for (const TCase& c : kCases) {
        // The library, case name and 1 must match what RegisterRace was given above. A benchmark
        // that a command-line filter left out has no median, and its case then gets no row.
        const auto ours = reporter.medians.find(Name("orbipix", c.Name, 1));
        const auto theirs = reporter.medians.find(Name("libjpeg-turbo", c.Name, 1));
        if (ours != reporter.medians.end() && theirs != reporter.medians.end())
            std::printf("%-22s %12.1f %16.1f %8.2f\n", c.Name, ours->second, theirs->second,
                        ours->second / theirs->second);
    }
    return 0;
}
