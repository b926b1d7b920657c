// transition TYPE A.pam B.pam PERCENT OUT.pam: the frame of a slide-show transition at PERCENT of
// its progress, from picture A to picture B, drawn by the transition engine's steps; prints the
// frame's size.
#include <vector>

#include "imaging/view/transitions/transitionframes.h"
#include "pam.h"
#include "toolframe.h"

namespace orbipix::tool {
namespace {

// Accepts a number or a name. A text that parses as a number is judged by range alone and is not
// tried as a name; a name whose type falls outside the same range counts as unknown.
int32_t ParseTransitionType(const QString& text) {
    bool number = false;
    const int value = text.toInt(&number);
    if (number) {
        if (value < 1 || value > kIELastNamedTransition)
            throw TUsageError{QStringLiteral("TYPE must be 1 to %1").arg(kIELastNamedTransition)};
        return value;
    }
    const int32_t type = IETransitionTypeFromName(text);
    if (type < 1 || type > kIELastNamedTransition)
        throw TUsageError{QStringLiteral("unknown transition type: %1").arg(text)};
    return type;
}

// Fills a frame that must already have the image's size and three bytes per pixel, stored blue
// first: RGBA 10, 20, 30, 255 becomes 30, 20, 10, the alpha being dropped.
void ToFrame(TIEBitmap& image, QImage& frame) {
    std::vector<uint8_t> rgba(size_t(image.Width()) * 4);
    for (int32_t y = 0; y < image.Height(); ++y) {
        RowToRGBA(image, y, rgba.data());
        // The row address is fetched anew each time because QImage pads rows to four bytes: 5
        // pixels take 15 bytes but a row spans 16.
        uchar* out = frame.scanLine(y);
        for (int32_t x = 0; x < image.Width(); ++x, out += 3) {
            out[0] = rgba[size_t(x) * 4 + 2];
            out[1] = rgba[size_t(x) * 4 + 1];
            out[2] = rgba[size_t(x) * 4];
        }
    }
}

} // namespace

int RunTransition(TToolContext& context) {
    context.ExpectArgs(5);
    const int32_t type = ParseTransitionType(context.Arg(0));
    const auto percent = int32_t(ParseInteger(context.Arg(3), QStringLiteral("PERCENT"), 0, 100));
    TIEBitmap a, b;
    QString error;
    if (!ReadPam(context.Arg(1), a, error) || !ReadPam(context.Arg(2), b, error))
        throw TToolFailure{error};
    // One Prepare call sizes the frames for both pictures, so they must agree.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        throw TToolFailure{QStringLiteral("the two pictures differ in size")};

    TIETransitionFrames frames;
    // Prepare must come first, since ToFrame writes straight into the frames, and both must be
    // filled before RenderAt draws from them.
    frames.Prepare(a.Width(), a.Height());
    ToFrame(a, frames.Current);
    ToFrame(b, frames.Next);
    frames.RenderAt(type, percent);

    const int32_t w = frames.Width(), h = frames.Height();
    // Widening before multiplying avoids 32-bit overflow: 30000 x 30000 x 4 is 3,600,000,000.
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uchar* in = frames.Output.constScanLine(y);
        uint8_t* out = rgba.data() + size_t(y) * size_t(w) * 4;
        for (int32_t x = 0; x < w; ++x, in += 3, out += 4) {
            // Back to red first, with full opacity, as the frame carries no alpha.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    if (!WritePamRgba(context.Arg(4), w, h, rgba.data(), error))
        throw TToolFailure{error};
    context.out << w << ' ' << h << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
