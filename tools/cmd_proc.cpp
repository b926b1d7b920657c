// proc IN.pam OUT.pam OPERATION [ARGUMENTS...]: runs one operation of the processing component on
// the image, named as its method, and writes the result. The operations are listed once, in the
// table below, which the usage text prints.
#include <functional>
#include <string>

#include "filternames.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/filters/convolution.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/filters/lighting.h"
#include "imaging/processing/filters/skew.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/iemagicwand.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/imagoproc.h"
#include "pam.h"
#include "pixelformats.h"
#include "toolframe.h"

namespace orbipix::tool {

namespace {

// Bound for sides and coordinates. It fits int32_t, so the casts that follow a range check against
// it lose nothing.
constexpr int64_t kLargestSide = 1000000;

// The arguments of one operation; index 0 is the first word after the operation's name. The list
// is held by reference, so it must outlive this object. The readers throw a usage error naming the
// argument, so an operation never sees a malformed value.
struct TOperationArgs {
    const QStringList& args;
    QString operation;
    // A line printed after the result's size (the measured angle of SkewDetection).
    mutable QString note;

    // A missing argument reaches ParseInteger as an empty text, since value() returns an empty
    // string for an index past the end. The range is applied to 64-bit values, before callers
    // narrow the result to int32_t.
    int64_t Integer(int index, const char* what, int64_t low, int64_t high) const {
        return ParseInteger(args.value(index), QString::fromLatin1(what), low, high);
    }
    double Real(int index, const char* what) const {
        bool ok = false;
        const double v = args.value(index).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            throw TUsageError{QStringLiteral("%1 must be a number, not \"%2\"")
                                  .arg(QString::fromLatin1(what), args.value(index))};
        return v;
    }
    // RRGGBB as hexadecimal digits, red first.
    TRGB Colour(int index, const char* what) const {
        bool ok = false;
        const QString text = args.value(index);
        const uint32_t v = text.toUInt(&ok, 16);
        // The length is tested too because a shorter text such as "FF" parses well as a number;
        // leading zeros must be written, as in 0000FF for pure blue.
        if (!ok || text.size() != 6)
            throw TUsageError{QStringLiteral("%1 must be RRGGBB in hexadecimal, not \"%2\"")
                                  .arg(QString::fromLatin1(what), text)};
        // Each cast keeps the low byte: for 336699, v >> 16 is 0x33, v >> 8 is 0x3366 cut to 0x66,
        // and v itself is cut to 0x99.
        return MakeRGBTriple(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    }
};

// One row of the operation table. The arguments text serves both the usage listing and the message
// for a wrong count. RunProc checks the count against minArgs and maxArgs before calling run, so
// run may read its required arguments directly and needs a size test for optional ones only. It
// receives the processor and the bitmap attached to it, and may work through either.
struct TOperation {
    const char* name;
    const char* arguments;
    int minArgs, maxArgs;
    std::function<void(TImagoProc& proc, TIEBitmap& image, const TOperationArgs& a)> run;
};

// Starts from the default parameters and lets each name=value setting replace one of them, so
// settings left out keep their defaults and a repeated one takes its last value. The table allows
// 8 arguments: seven whole-number settings and gamma.
void AdjustColorsOperation(TIEBitmap& image, const TOperationArgs& a) {
    TIEColorAdjustParams p;
    for (const QString& setting : a.args) {
        // The name ends at the first "=" and the value is everything after it. "red" alone gives
        // an empty value and "red=1=2" gives "1=2"; neither parses as a number, so both are
        // refused.
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        const QString value = setting.section(QLatin1Char('='), 1);
        bool ok = false;
        if (name == QLatin1String("gamma")) {
            p.gamma = value.toDouble(&ok);
            // NaN already fails the comparison with 0; infinity passes it, so it needs the finite
            // test.
            ok = ok && p.gamma > 0 && std::isfinite(p.gamma);
        } else {
            const int v = value.toInt(&ok);
            // The value is judged before the name is looked up. An unknown name clears ok as well,
            // so either mistake ends in the same error with the whole setting quoted.
            ok = ok && v >= -100000 && v <= 100000;
            if (name == QLatin1String("red"))
                p.red = v;
            else if (name == QLatin1String("green"))
                p.green = v;
            else if (name == QLatin1String("blue"))
                p.blue = v;
            else if (name == QLatin1String("brightness"))
                p.brightness = v;
            else if (name == QLatin1String("contrast"))
                p.contrast = v;
            else if (name == QLatin1String("hue"))
                p.hue = v;
            else if (name == QLatin1String("saturation"))
                p.saturation = v;
            else
                ok = false;
        }
        if (!ok)
            throw TUsageError{QStringLiteral("bad AdjustColors setting \"%1\"").arg(setting)};
    }
    // The bitmap is both input and output. This call passes the last column and row, Width() - 1
    // and Height() - 1, as do EnhanceColorsMasked and UnsharpMask, whereas ContrastBitmap,
    // Convolve3x3Gray and LocalMeanSharpen are given the full width and height. Keep each
    // function's form when copying a call.
    AdjustColors(image, image, p, 0, 0, image.Width() - 1, image.Height() - 1);
}

// The named kernel, or nine weights and a divisor separated by commas.
TIEConvolutionFilter KernelArgument(const TOperationArgs& a) {
    const QString text = a.args.value(0);
    // Names come first; a negative index means the text is no kernel name, and only then is it
    // read as a list of numbers.
    const int32_t index = ConvolutionFilterIndex(text);
    if (index >= 0)
        return ConvolutionFilter(index);
    const QStringList parts = text.split(QLatin1Char(','));
    TIEConvolutionFilter kernel{};
    bool ok = parts.size() == 10;
    // The part count is tested before the loop, and ok is part of its condition, so parts[i] stays
    // in range and the first bad number ends the loop with its failure intact. Parts 0 to 8 fill
    // the weights and part 9 the divisor: "0,0,0,0,1,0,0,0,0,1" sets Weights[4] to 1 and the
    // divisor to 1.
    for (int32_t i = 0; ok && i < 10; ++i) {
        const int v = parts[i].toInt(&ok);
        ok = ok && v >= -1000000 && v <= 1000000;
        (i < 9 ? kernel.Weights[i] : kernel.Divisor) = v;
    }
    if (!ok)
        throw TUsageError{QStringLiteral("KERNEL must be a kernel's name or W1,...,W9,DIVISOR, not "
                                         "\"%1\"")
                              .arg(text)};
    return kernel;
}

// The lighting masks the adjustment window would give: the shadows are the dark tones (255 minus
// the grey), nothing limited.
void LightingOperation(TIEBitmap& image, const TOperationArgs& a) {
    // Other formats are left unchanged without an error, so RunProc then writes the image as it
    // was. The loop below relies on this test, as it reads three bytes per pixel.
    if (image.PixelFormat() != ie24RGB)
        return;
    TIELightingParams p;
    p.shadows = int32_t(a.Integer(0, "SHADOWS", -100, 100));
    p.highlights = int32_t(a.Integer(1, "HIGHLIGHTS", -100, 100));
    // The optional amounts fall back to 0 when left out.
    p.contrast = a.args.size() > 2 ? int32_t(a.Integer(2, "CONTRAST", -100, 100)) : 0;
    p.saturation = a.args.size() > 3 ? int32_t(a.Integer(3, "SATURATION", -100, 100)) : 0;
    // Both masks have the image's size and one byte per pixel, so x indexes a mask row directly
    // while the image row needs 3 * x.
    TIEBitmap tone(image.Width(), image.Height(), ie8g), limit(image.Width(), image.Height(), ie8g);
    limit.Fill(255);
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* row = image.Scanline(y);
        uint8_t* t = tone.Scanline(y);
        // Inverting the grey makes dark pixels weigh most: grey 0 gives 255, grey 200 gives 55 and
        // grey 255 gives 0.
        for (int32_t x = 0; x < image.Width(); ++x)
            t[x] = uint8_t(255 - RGBTripleToGray(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
    }
    // EnhanceColorsMasked takes its input and output as separate bitmaps, so the pixels are
    // assigned to source first and image receives the result.
    TIEBitmap source;
    source.Assign(&image);
    EnhanceColorsMasked(source, image, tone, p, 0, 0, image.Width() - 1, image.Height() - 1, limit,
                        nullptr, {});
}

// The selection as the image: 255 where selected, 0 elsewhere (ie8g).
void SelectionOperation(TIEBitmap& image, const TOperationArgs& a, bool connected) {
    // The point may be negative or beyond the image here; it is passed on to the selection
    // function unchanged.
    const auto x = int32_t(a.Integer(0, "X", -kLargestSide, kLargestSide));
    const auto y = int32_t(a.Integer(1, "Y", -kLargestSide, kLargestSide));
    const auto tolerance = int32_t(a.Integer(2, "TOLERANCE", 0, 255));
    // An absent DILATE means off. The SelectSimilarColors row accepts three arguments at most, so
    // there it stays off, and that branch does not use it.
    const bool dilate = a.args.size() > 3 && a.Integer(3, "DILATE", 0, 1) == 1;
    TIEMask mask;
    // With 8 bits per mask pixel the selection value 255 passed below can be stored as it is, and
    // the copy into the grey bitmap needs no scaling.
    mask.AllocateBits(image.Width(), image.Height(), 8);
    if (connected)
        MagicWandToMask(image, x, y, 255, mask, tolerance, dilate);
    else
        SelectSimilarColors(image, x, y, 255, mask, tolerance);
    // The result is built beside the image and then moved into it, because RunProc checks and
    // writes that same bitmap object after the operation. The loops take their bounds from image,
    // so the move has to come last.
    TIEBitmap selection(image.Width(), image.Height(), ie8g);
    for (int32_t row = 0; row < image.Height(); ++row)
        for (int32_t col = 0; col < image.Width(); ++col)
            selection.Scanline(row)[col] = uint8_t(mask.GetPixel(col, row));
    IETakePixels(image, selection);
}

// The table is built on the first call and lives until the program ends, so RunProc may keep a
// pointer to a row. To add an operation, add a row with its own name and make its argument limits
// agree with the arguments its function reads. Optional arguments get their defaults inside the
// functions, each behind a size test.
const std::vector<TOperation>& Operations() {
    static const std::vector<TOperation> operations = {
        {"Rotate", "ANGLE [ANTIALIAS 0|1 [MODE 0|1|2]]", 1, 3,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             // The size test comes first, so an omitted flag means off and is not parsed as an
             // empty text.
             const bool antialias = a.args.size() > 1 && a.Integer(1, "ANTIALIAS", 0, 1) == 1;
             const auto mode = a.args.size() > 2 ? int32_t(a.Integer(2, "MODE", 0, 2)) : 0;
             proc.Rotate(a.Real(0, "ANGLE"), antialias, mode);
         }},
        {"Flip", "horizontal|vertical", 1, 1,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             const QString d = a.args.value(0);
             // Checking both words first lets the line below treat anything but "horizontal" as
             // vertical: horizontal passes 0, vertical 1.
             if (d != QLatin1String("horizontal") && d != QLatin1String("vertical"))
                 throw TUsageError{QStringLiteral("Flip horizontal or Flip vertical")};
             proc.Flip(d == QLatin1String("horizontal") ? 0 : 1);
         }},
        {"Crop", "X1 Y1 X2 Y2", 4, 4,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             proc.Crop(int32_t(a.Integer(0, "X1", -kLargestSide, kLargestSide)),
                       int32_t(a.Integer(1, "Y1", -kLargestSide, kLargestSide)),
                       int32_t(a.Integer(2, "X2", -kLargestSide, kLargestSide)),
                       int32_t(a.Integer(3, "Y2", -kLargestSide, kLargestSide)));
         }},
        {"ImageResize", "WIDTH HEIGHT [HALIGN VALIGN [TRANSPARENT 0|1]]", 2, 5,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             const auto h = a.args.size() > 2 ? int32_t(a.Integer(2, "HALIGN", 0, 2)) : 0;
             const auto v = a.args.size() > 3 ? int32_t(a.Integer(3, "VALIGN", 0, 2)) : 0;
             const bool transparent = a.args.size() > 4 && a.Integer(4, "TRANSPARENT", 0, 1) == 1;
             proc.ImageResize(int32_t(a.Integer(0, "WIDTH", 1, kLargestSide)),
                              int32_t(a.Integer(1, "HEIGHT", 1, kLargestSide)), h, v, transparent);
         }},
        {"Resample", "WIDTH HEIGHT [FILTER] (-1 keeps the aspect, 0 the side)", 2, 3,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             const TResampleFilter filter =
                 a.args.size() > 2 ? ParseFilter(a.args.value(2)) : rfNone;
             // The range starts at -1 to let through the two special values named in the usage
             // text; ImageResize above has none and starts at 1.
             proc.Resample(int32_t(a.Integer(0, "WIDTH", -1, kLargestSide)),
                           int32_t(a.Integer(1, "HEIGHT", -1, kLargestSide)), filter);
         }},
        {"ConvertToGray", "", 0, 0,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs&) { proc.ConvertToGray(); }},
        {"Negative", "", 0, 0,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs&) { proc.Negative(); }},
        {"ConvertToBWThreshold", "THRESHOLD (-1 average, -2 maximum entropy)", 1, 1,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             // The two automatic methods share the parameter with the real thresholds 0 to 255, so
             // the range is extended down to -2.
             proc.ConvertToBWThreshold(int32_t(a.Integer(0, "THRESHOLD", -2, 255)));
         }},
        {"ConvertToBWOrdered", "", 0, 0,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs&) {
             // The function requires a progress record; a default one is enough, as nothing reads
             // it afterwards.
             TIOProgressRecord progress;
             ConvertToBWOrdered(image, progress);
         }},
        {"SetTransparentColors", "MINRRGGBB MAXRRGGBB ALPHA", 3, 3,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             proc.SetTransparentColors(a.Colour(0, "MINRRGGBB"), a.Colour(1, "MAXRRGGBB"),
                                       uint8_t(a.Integer(2, "ALPHA", 0, 255)));
         }},
        {"Clear", "(fills with --background)", 0, 0,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs&) { proc.Clear(); }},
        {"AdjustColors",
         "[red=N green=N blue=N brightness=N contrast=N hue=N saturation=N gamma=G ...]", 0, 8,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             AdjustColorsOperation(image, a);
         }},
        {"ContrastBitmap", "CONTRAST CENTRERRGGBB", 2, 2,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             // Both arguments are parsed before ContrastBitmap runs, so a bad one leaves the image
             // unchanged.
             const TRGB c = a.Colour(1, "CENTRERRGGBB");
             ContrastBitmap(image, int32_t(a.Integer(0, "CONTRAST", -900, 100000)), c.r, c.g, c.b,
                            0, 0, image.Width(), image.Height(), nullptr, {});
         }},
        {"GammaCorrectBitmap", "GAMMA [CHANNELS 1..7]", 1, 2,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             const auto channels = a.args.size() > 1 ? int32_t(a.Integer(1, "CHANNELS", 1, 7)) : 7;
             GammaCorrectBitmap(image, channels, nullptr, {}, a.Real(0, "GAMMA"));
         }},
        {"AntialiasRotate", "ANGLE QUALITY 1|2", 2, 2,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             AntialiasRotate(image, 0, int32_t(a.Integer(1, "QUALITY", 1, 2)), nullptr, {},
                             a.Real(0, "ANGLE"));
         }},
        {"Pixelize", "BLOCKSIZE", 1, 1,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             Pixelize(image, int32_t(a.Integer(0, "BLOCKSIZE", 1, kLargestSide)));
         }},
        {"RoundImageCorners", "HRADIUS VRADIUS", 2, 2,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             RoundImageCorners(image, int32_t(a.Integer(0, "HRADIUS", 0, kLargestSide)),
                               int32_t(a.Integer(1, "VRADIUS", 0, kLargestSide)));
         }},
        {"Blur", "RADIUS", 1, 1,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             proc.Blur(a.Real(0, "RADIUS"));
         }},
        {"UnsharpMask", "RADIUS AMOUNT [THRESHOLD]", 2, 3,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             // The filter reads from one bitmap and writes to another, so the original pixels are
             // assigned to source and image takes the result.
             TIEBitmap source;
             source.Assign(&image);
             const auto threshold =
                 a.args.size() > 2 ? int32_t(a.Integer(2, "THRESHOLD", 0, 510)) : 0;
             UnsharpMask(source, image, 0, 0, image.Width() - 1, image.Height() - 1, nullptr, {},
                         threshold, a.Real(0, "RADIUS"), a.Real(1, "AMOUNT"));
         }},
        {"Convolve3x3Gray", "KERNEL (\"Blur\", \"Edges\", ... or W1,...,W9,DIVISOR)", 1, 1,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             Convolve3x3Gray(image, KernelArgument(a), 0, 0, image.Width(), image.Height());
         }},
        {"LocalMeanSharpen", "RADIUS AMOUNT", 2, 2,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             LocalMeanSharpen(image, 0, 0, image.Width(), image.Height(),
                              int32_t(a.Integer(0, "RADIUS", 0, 10000)), a.Real(1, "AMOUNT"),
                              nullptr, {});
         }},
        {"SobelEdges", "", 0, 0,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs&) {
             SobelEdges(image, nullptr, {});
         }},
        {"EnhanceColorsMasked",
         "SHADOWS HIGHLIGHTS [CONTRAST [SATURATION]] (tone mask: the dark tones)", 2, 4,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             LightingOperation(image, a);
         }},
        {"AddSoftShadow", "RADIUS DX DY [ENLARGE 0|1 [RRGGBB [INTENSITY]]]", 3, 6,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             const bool enlarge = a.args.size() > 3 && a.Integer(3, "ENLARGE", 0, 1) == 1;
             const TRGB colour = a.args.size() > 4 ? a.Colour(4, "RRGGBB") : TRGB{};
             const auto intensity =
                 a.args.size() > 5 ? int32_t(a.Integer(5, "INTENSITY", 0, 100)) : 100;
             proc.AddSoftShadow(a.Real(0, "RADIUS"), int32_t(a.Integer(1, "DX", -10000, 10000)),
                                int32_t(a.Integer(2, "DY", -10000, 10000)), enlarge,
                                RGBTripleToColor(colour), intensity);
         }},
        {"SkewDetection", "[RESAMPLEWIDTH [ANGLERANGE [EDGEDETECT 0|1]]] (prints the angle)", 0, 3,
         [](TImagoProc& proc, TIEBitmap&, const TOperationArgs& a) {
             // Left out, the three arguments become 0, 20 and edge detection on.
             const auto width =
                 a.args.size() > 0 ? int32_t(a.Integer(0, "RESAMPLEWIDTH", 0, kLargestSide)) : 0;
             const auto range =
                 a.args.size() > 1 ? int32_t(a.Integer(1, "ANGLERANGE", 0, 180)) : 20;
             // Unlike the other flags this one is on by default, hence the reversed size test:
             // with two arguments or fewer the result is true without parsing.
             const bool edges = a.args.size() <= 2 || a.Integer(2, "EDGEDETECT", 0, 1) == 1;
             // The angle is a measurement and not a change to the image, so it travels back
             // through note, which is mutable because the arguments arrive as const. RunProc
             // prints it on a line of its own.
             a.note = QString::number(proc.SkewDetection(width, range, edges), 'f', 2);
         }},
        {"MagicWandToMask", "X Y TOLERANCE [DILATE 0|1] (writes the selection)", 3, 4,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             SelectionOperation(image, a, true);
         }},
        {"SelectSimilarColors", "X Y TOLERANCE (writes the selection)", 3, 3,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             SelectionOperation(image, a, false);
         }},
        {"ApplyExifOrientation", "ORIENTATION 1..8", 1, 1,
         [](TImagoProc&, TIEBitmap& image, const TOperationArgs& a) {
             IEApplyExifOrientation(image, int32_t(a.Integer(0, "ORIENTATION", 1, 8)));
         }},
    };
    return operations;
}

} // namespace

const char* ProcUsage() {
    // The text is static because the function returns a pointer into it; a local string would be
    // gone by the time the caller reads it.
    static const std::string usage = [] {
        std::string text = "IN.pam OUT.pam OPERATION [ARGUMENTS...] [--format FORMAT] "
                           "[--background RRGGBB]\n    operations:";
        for (const TOperation& op : Operations()) {
            text += "\n      ";
            text += op.name;
            // Operations without arguments have an empty text here, and the test spares them a
            // trailing space.
            if (*op.arguments != 0) {
                text += ' ';
                text += op.arguments;
            }
        }
        return text;
    }();
    return usage.c_str();
}

// Names, counts, format and background are checked before the input is read. The values of the
// operation's own arguments are parsed only when it runs, after reading and conversion, but still
// before anything is written to OUT.
int RunProc(TToolContext& context) {
    // The options are taken out first, so that the positions below and the argument count from
    // mid(3) refer to the remaining words alone.
    const QString formatName = context.TakeOption(QStringLiteral("--format"));
    const QString backgroundText = context.TakeOption(QStringLiteral("--background"));
    const QString in = context.Arg(0), out = context.Arg(1), name = context.Arg(2);
    const TOperation* operation = nullptr;
    // The comparison is case-sensitive. The loop does not stop at a match, so the names in the
    // table must be unique or the last one would win.
    for (const TOperation& op : Operations())
        if (name == QLatin1String(op.name))
            operation = &op;
    if (operation == nullptr)
        throw TUsageError{QStringLiteral("unknown operation \"%1\"").arg(name)};
    const QStringList args = context.args.mid(3);
    if (args.size() < operation->minArgs || args.size() > operation->maxArgs)
        throw TUsageError{
            QStringLiteral("%1 takes %2")
                .arg(name, QString::fromLatin1(*operation->arguments != 0 ? operation->arguments
                                                                          : "no arguments"))};
    std::optional<TIEPixelFormat> format;
    // An absent option gives no format, and the image is then processed in the one it was read in.
    if (!formatName.isEmpty()) {
        format = PixelFormatFromName(formatName);
        if (!format)
            throw TUsageError{QStringLiteral("unknown pixel format \"%1\"").arg(formatName)};
    }
    TRGB background{};
    if (!backgroundText.isEmpty()) {
        // Wrapping the text in a list of one lets Colour apply its usual check and name the option
        // in its error.
        const QStringList one{backgroundText};
        background = TOperationArgs{one, name, {}}.Colour(0, "--background");
    }

    TIEBitmap image;
    QString error;
    if (!ReadPam(in, image, error))
        throw TToolFailure{error};
    if (format) {
        image.SetPixelFormat(*format);
        // Success is judged from the image itself: it must still hold pixels and now have the
        // requested format.
        if (image.IsEmpty() || image.PixelFormat() != *format)
            throw TToolFailure{QStringLiteral("could not convert the image to %1").arg(formatName)};
    }
    // The processor is attached after the conversion and given its background before the
    // operation, which Clear needs for its fill. It works on image through a pointer, so image is
    // declared first and outlives it.
    TImagoProc proc;
    proc.AttachIEBitmap(&image);
    proc.SetBackground(RGBTripleToColor(background));
    const TOperationArgs operationArgs{args, name, {}};
    operation->run(proc, image, operationArgs);
    // Tested before writing, so an operation that empties the image does not replace OUT.
    if (image.IsEmpty())
        throw TToolFailure{QStringLiteral("%1 left no image").arg(name)};
    if (!WritePam(out, image, error))
        throw TToolFailure{error};
    // Size and format are read after the operation, which may change them: a selection, for
    // example, turns the image into ie8g.
    context.out << image.Width() << ' ' << image.Height() << ' '
                << PixelFormatName(image.PixelFormat()) << '\n';
    if (!operationArgs.note.isEmpty())
        context.out << operationArgs.note << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
