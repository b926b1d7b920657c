// convert IN.pam OUT.pam FORMAT: the image converted to a pixel format by the program's own
// conversion, written back as PAM.
#include "pam.h"
#include "pixelformats.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunConvert(TToolContext& context) {
    context.ExpectArgs(3);
    // The format name is resolved before any file is touched, so a misspelt one ends as a usage
    // error with no input read and no output written.
    const std::optional<TIEPixelFormat> format = PixelFormatFromName(context.Arg(2));
    if (!format)
        throw TUsageError{QStringLiteral("unknown pixel format \"%1\"").arg(context.Arg(2))};
    TIEBitmap image;
    QString error;
    if (!ReadPam(context.Arg(0), image, error))
        throw TToolFailure{error};
    // Taken before the conversion because the failure message needs the original size, and a
    // failed conversion may leave the image empty.
    const int32_t width = image.Width(), height = image.Height();
    image.SetPixelFormat(*format);
    // Success is judged from the image itself: it must still hold pixels and carry the requested
    // format, otherwise nothing is written.
    if (image.IsEmpty() || image.PixelFormat() != *format)
        throw TToolFailure{QStringLiteral("could not convert a %1 x %2 image to %3")
                               .arg(width)
                               .arg(height)
                               .arg(context.Arg(2))};
    if (!WritePam(context.Arg(1), image, error))
        throw TToolFailure{error};
    context.out << image.Width() << ' ' << image.Height() << ' '
                << PixelFormatName(image.PixelFormat()) << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
