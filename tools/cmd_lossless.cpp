// lossless IN.jpg OUT.jpg OPERATION [ARGS]: the viewer's lossless JPEG write-back (the transform
// without re-encoding and the EXIF values it makes wrong rewritten) from IN to OUT.
#include "imaging/io/jpeglosslessfile.h"
#include "toolframe.h"

namespace orbipix::tool {

const char* LosslessUsage() {
    return "IN.jpg OUT.jpg rotate90|rotate180|rotate270|flipH|flipV|transpose|transverse|"
           "crop X Y W H";
}

// The operation is resolved before the arguments are counted, because the count depends on it: 7
// for crop, 3 for the others.
int RunLossless(TToolContext& context) {
    const struct {
        const char* name;
        TJpegTransform transform;
    } operations[] = {
        {"rotate90", TJpegTransform::Rotate90},     {"rotate180", TJpegTransform::Rotate180},
        {"rotate270", TJpegTransform::Rotate270},   {"flipH", TJpegTransform::FlipHorizontal},
        {"flipV", TJpegTransform::FlipVertical},    {"transpose", TJpegTransform::Transpose},
        {"transverse", TJpegTransform::Transverse}, {"crop", TJpegTransform::Crop},
    };
    TLosslessFileRequest request;
    request.Source = context.Arg(0);
    request.Target = context.Arg(1);
    const QString operation = context.Arg(2);
    // A separate flag records the match, so the check below does not depend on which value a fresh
    // request holds in Transform.
    bool known = false;
    for (const auto& o : operations)
        if (operation == QLatin1String(o.name)) {
            request.Transform = o.transform;
            known = true;
        }
    if (!known)
        throw TUsageError{QStringLiteral("unknown operation ") + operation};
    if (request.Transform == TJpegTransform::Crop) {
        context.ExpectArgs(7);
        // The bound keeps each value within int32_t, so the narrowing casts are exact. Offsets may
        // be 0 but sizes start at 1, which refuses an empty rectangle; whether the rectangle fits
        // the picture is not tested here, where the picture's size is not known.
        constexpr int64_t kMax = 65535;
        request.Crop.Left = int32_t(ParseInteger(context.Arg(3), QStringLiteral("X"), 0, kMax));
        request.Crop.Top = int32_t(ParseInteger(context.Arg(4), QStringLiteral("Y"), 0, kMax));
        request.Crop.Width = int32_t(ParseInteger(context.Arg(5), QStringLiteral("W"), 1, kMax));
        request.Crop.Height = int32_t(ParseInteger(context.Arg(6), QStringLiteral("H"), 1, kMax));
    } else {
        context.ExpectArgs(3);
    }
    // The size printed comes from the result and not from the request, so it can differ from the W
    // and H asked for.
    TLosslessFileResult result;
    if (!LosslessJpegTransformFile(request, &result))
        throw TToolFailure{result.Error};
    context.out << result.Width << ' ' << result.Height << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
