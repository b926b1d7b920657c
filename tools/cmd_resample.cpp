// resample IN.pam OUT.pam WIDTH HEIGHT FILTER: scales the image (and its alpha channel) with one
// of the TResampleFilter filters, named rfNone .. rfIEBestBic, exactly as the viewer does, and
// prints the new size and the milliseconds the resample alone took.
#include <QElapsedTimer>

#include "filternames.h"
#include "imaging/processing/resamplebitmap.h"
#include "pam.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunResample(TToolContext& context) {
    context.ExpectArgs(5);
    constexpr int64_t kLargestSide = 1000000;
    const auto width =
        int32_t(ParseInteger(context.Arg(2), QStringLiteral("WIDTH"), 1, kLargestSide));
    const auto height =
        int32_t(ParseInteger(context.Arg(3), QStringLiteral("HEIGHT"), 1, kLargestSide));
    const TResampleFilter filter = ParseFilter(context.Arg(4));

    TIEBitmap source;
    QString error;
    if (!ReadPam(context.Arg(0), source, error))
        throw TToolFailure{error};
    TIEBitmap target;
    if (!target.Allocate(width, height, source.PixelFormat()))
        throw TToolFailure{QStringLiteral("no memory for a %1 x %2 image").arg(width).arg(height)};

    QElapsedTimer clock;
    clock.start();
    ResampleBitmap(&source, &target, filter);
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;

    if (!WritePam(context.Arg(1), target, error))
        throw TToolFailure{error};
    context.out << target.Width() << ' ' << target.Height() << ' '
                << QString::number(milliseconds, 'f', 3) << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
