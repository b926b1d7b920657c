// Access to single parameters by their upper-case names, as text.
#include <cmath>
#include <functional>

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include "imaging/io/imagoio_params.h"

namespace orbipix {

namespace {

using F = TIOParamsFields;
using P = TIOParamsVals;

// One table entry: how a parameter is turned into text and how text is stored back into it.
// SetProperty checks set before calling it, because calling an empty std::function throws
// std::bad_function_call.
struct Prop {
    // Takes the whole object rather than one field, so that an entry can also compute its text, as
    // FILETYPESTR and COLORMAPCOUNT do.
    std::function<QString(const P&)> get;
    std::function<void(P&, const QString&)> set; // empty: read-only
};

// Accepts a whole decimal number with blanks around it. Text such as "12.5", an empty string or a
// number beyond 32 bits yields the fallback, which the callers then store in place of the old
// value.
int32_t ToInt(const QString& text, int32_t fallback) {
    bool ok = false;
    const int32_t v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// A decimal number with '.' or, failing that, with ',' and '.' swapped.
double ToDouble(const QString& text, double fallback) {
    bool ok = false;
    double v = text.trimmed().toDouble(&ok);
    if (ok)
        return v;
    QString swapped = text.trimmed();
    // Both characters are exchanged in one pass, so no character is changed twice. "1,234" becomes
    // "1.234" and is read as a little over one, while "1.234,5" becomes "1,234.5", fails again and
    // gives the fallback.
    for (QChar& c : swapped) {
        if (c == QLatin1Char(','))
            c = QLatin1Char('.');
        else if (c == QLatin1Char('.'))
            c = QLatin1Char(',');
    }
    v = swapped.toDouble(&ok);
    return ok ? v : fallback;
}

// Text outside these three spellings is false, including "YES", "2" and an empty string, so a
// setter using this function changes the field even for text it does not recognise.
bool ToBool(const QString& text) {
    const QString t = text.trimmed().toUpper();
    return t == QLatin1String("1") || t == QLatin1String("TRUE") || t == QLatin1String("T");
}

QString FromDouble(double v) {
    return QString::number(v, 'g', 15).replace(QLatin1Char(','), QLatin1Char('.'));
}

// Gives three decimal numbers without blanks, for example "255,0,128", in the order that ToColor
// expects.
QString FromColor(const TRGB& c) {
    return QStringLiteral("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);
}

// Missing or unreadable parts count as 0 and parts after the third are ignored: "10,x" gives
// 10,0,0, and an empty string gives 0,0,0.
TRGB ToColor(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        v[i] = ToInt(parts[i], 0);
    // The casts keep only the low eight bits, so parts outside 0 to 255 wrap around: 300 is stored
    // as 44 and -1 as 255.
    return MakeRGB(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]));
}

// Date-times are days since 30 December 1899; only the date is shown or parsed.
const QDate kEpoch(1899, 12, 30);
QString FromDate(double v) {
    // Rounding down drops the time of day, also before the epoch: 1.75 shows 31 December 1899 and
    // -0.25 shows 29 December 1899. The text follows the short date format of the system locale,
    // so it differs between machines.
    return QLocale::system().toString(kEpoch.addDays(int64_t(std::floor(v))), QLocale::ShortFormat);
}

// The factories from here on build an entry from a pointer to member, so one pair of lambdas
// serves every field of a type. The pointer and the fallback are captured by value because the
// entry outlives this call. The fallback is what unreadable text stores; the field's previous
// value is not kept.
Prop Int(int32_t F::*m, int32_t fallback = 0) {
    return {[m](const P& p) { return QString::number(p.*m); },
            [m, fallback](P& p, const QString& v) { p.*m = ToInt(v, fallback); }};
}
// The empty second member marks the entry as read-only, and SetProperty then ignores a write
// without reporting it.
Prop IntRO(int32_t F::*m) {
    return {[m](const P& p) { return QString::number(p.*m); }, {}};
}
// The field is shown as a number, not as a character. On writing, only the low eight bits of the
// parsed number are kept, so 256 stores 0.
Prop Byte(uint8_t F::*m, int32_t fallback = 0) {
    return {[m](const P& p) { return QString::number(p.*m); },
            [m, fallback](P& p, const QString& v) { p.*m = uint8_t(ToInt(v, fallback)); }};
}
// A Boolean written as text: "1", "TRUE" or "T" are true.
Prop Bool(bool F::*m) {
    // Written as 1 or 0, both of which ToBool reads back to the same state.
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [m](P& p, const QString& v) { p.*m = ToBool(v); }};
}
// A Boolean written as a number: 0 or 1; any other number leaves it as it is.
Prop BoolNum(bool F::*m) {
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [m](P& p, const QString& v) {
                // Unreadable text becomes 0 here, and that clears the flag: "TRUE" stores false in
                // these entries, unlike in those made by Bool. "2" parses but fails the test
                // below, so the flag keeps its state.
                const int32_t n = ToInt(v, 0);
                if (n == 0 || n == 1)
                    p.*m = n == 1;
            }};
}
// Differs from BoolNum in that a number other than 1 clears the flag: "2" stores false here and
// changes nothing there.
Prop BoolOne(bool F::*m) {
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [m](P& p, const QString& v) { p.*m = ToInt(v, 0) == 1; }};
}
// Unreadable text stores 0. Both the '.' and the ',' form are accepted, but reading gives the '.'
// form.
Prop Double(double F::*m) {
    return {[m](const P& p) { return FromDouble(p.*m); },
            [m](P& p, const QString& v) { p.*m = ToDouble(v, 0); }};
}
// A write replaces the whole colour; parts left out of the text become 0 instead of keeping their
// old value.
Prop Color(TRGB F::*m) {
    return {[m](const P& p) { return FromColor(p.*m); },
            [m](P& p, const QString& v) { p.*m = ToColor(v); }};
}
// Each stored byte is shown as one Latin-1 character. Writing goes the other way, so characters
// outside Latin-1 do not survive; a field that must hold them needs a QString and Wide.
Prop Narrow(QByteArray F::*m) {
    return {[m](const P& p) { return QString::fromLatin1(p.*m); },
            [m](P& p, const QString& v) { p.*m = v.toLatin1(); }};
}
// For QString fields, which need no conversion and so keep all of Unicode.
Prop Wide(QString F::*m) {
    return {[m](const P& p) { return p.*m; }, [m](P& p, const QString& v) { p.*m = v; }};
}
// Reads the given member but writes through SetImageIndex, whichever member was given. The setter
// therefore does not capture m, and writing TIFF_IMAGEINDEX makes the same call as writing
// IMAGEINDEX.
Prop ImageIndex(int32_t F::*m) {
    return {[m](const P& p) { return QString::number(p.*m); },
            [](P& p, const QString& v) { p.SetImageIndex(ToInt(v, 0)); }};
}
// Same pattern as ImageIndex: the getter shows the given flag, while a write calls SetGetThumbnail
// and never touches the member directly.
Prop Thumbnail(bool F::*m) {
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [](P& p, const QString& v) { p.SetGetThumbnail(ToBool(v)); }};
}

// The two containers are filled together by add, and must stay in step for PropertyNames to list
// exactly the names that can be looked up in the hash.
struct Names {
    QHash<QString, Prop> byKey; // upper-case names
    QStringList inOrder;        // the names as written, in declaration order
};

const Names& AllNames() {
    // Built once, on the first call. C++ guarantees that initialising a local static is safe when
    // several threads arrive together, and the table is constant afterwards.
    static const Names table = [] {
        Names t;
        const auto add = [&t](const char* name, Prop prop) {
            // The list keeps the spelling used below, so PropertyNames also returns mixed-case
            // names such as "JPEG_SamplingH".
            t.inOrder << QString::fromLatin1(name);
            // Lookups use an upper-case key, so without toUpper the mixed-case names could never
            // be found. Adding a name twice would replace its entry here but list it twice in
            // inOrder.
            t.byKey.insert(QString::fromLatin1(name).toUpper(), std::move(prop));
        };
        add("FILENAME", {[](const P& p) { return p.FileName; }, {}});
        add("FILETYPESTR", {[](const P& p) { return p.GetFileTypeStr(); }, {}});
        add("FILETYPE", IntRO(&F::FileType));
        // The second argument is what unreadable text stores: "abc" sets 8 here, whereas "0" is a
        // valid number and is stored as 0.
        add("BITSPERSAMPLE", Int(&F::BitsPerSample, 8));
        add("SAMPLESPERPIXEL", Int(&F::SamplesPerPixel, 8));
        add("WIDTH", Int(&F::Width, 1));
        add("HEIGHT", Int(&F::Height, 1));
        // Written through SetDpiX instead of the plain member, because a DPI change has side
        // effects beyond the field. A plain Int entry would bypass them.
        add("DPIX", {[](const P& p) { return QString::number(p.DpiX); },
                     [](P& p, const QString& v) { p.SetDpiX(ToInt(v, 1)); }});
        add("DPIY", {[](const P& p) { return QString::number(p.DpiY); },
                     [](P& p, const QString& v) { p.SetDpiY(ToInt(v, 1)); }});
        // Derived from the palette's size, so it cannot be written; the palette cannot be resized
        // by name.
        add("COLORMAPCOUNT", {[](const P& p) { return QString::number(p.ColorMapCount()); }, {}});
        add("TIFF_COMPRESSION", Byte(&F::TIFF_Compression));
        add("TIFF_IMAGEINDEX", ImageIndex(&F::TIFF_ImageIndex));
        add("TIFF_IMAGECOUNT", IntRO(&F::TIFF_ImageCount));
        add("TIFF_JPEGQUALITY", Int(&F::TIFF_JPEGQuality));
        add("TIFF_ZIPCOMPRESSION", Int(&F::TIFF_ZIPCompression));
        add("TIFF_PHOTOMETINTEPRET", Byte(&F::TIFF_PhotometInterpret));
        add("TIFF_PLANARCONF", Int(&F::TIFF_PlanarConf));
        add("TIFF_XPOS", Int(&F::TIFF_XPos));
        add("TIFF_YPOS", Int(&F::TIFF_YPos));
        add("TIFF_DOCUMENTNAME", Narrow(&F::TIFF_DocumentName));
        add("TIFF_IMAGEDESCRIPTION", Narrow(&F::TIFF_ImageDescription));
        add("TIFF_PAGENAME", Narrow(&F::TIFF_PageName));
        add("TIFF_PAGENUMBER", Int(&F::TIFF_PageNumber));
        add("TIFF_PAGECOUNT", Int(&F::TIFF_PageCount));
        add("TIFF_JPEGCOLORSPACE", Byte(&F::TIFF_JPEGColorSpace));
        add("TIFF_FILLORDER", Int(&F::TIFF_FillOrder, 1));
        add("DCX_IMAGEINDEX", ImageIndex(&F::DCX_ImageIndex));
        add("GIF_VERSION", Narrow(&F::GIF_Version));
        add("GIF_IMAGEINDEX", ImageIndex(&F::GIF_ImageIndex));
        add("GIF_IMAGECOUNT", IntRO(&F::GIF_ImageCount));
        add("GIF_XPOS", Int(&F::GIF_XPos));
        add("GIF_YPOS", Int(&F::GIF_YPos));
        add("GIF_DELAYTIME", Int(&F::GIF_DelayTime));
        add("GIF_TRANSPARENT", BoolNum(&F::GIF_FlagTranspColor));
        add("GIF_TRANSPCOLOR", Color(&F::GIF_TranspColor));
        add("GIF_INTERLACED", BoolNum(&F::GIF_Interlaced));
        add("GIF_WINWIDTH", Int(&F::GIF_WinWidth));
        add("GIF_WINHEIGHT", Int(&F::GIF_WinHeight));
        add("GIF_BACKGROUND", Color(&F::GIF_Background));
        add("GIF_RATIO", Int(&F::GIF_Ratio));
        add("JPEG_COLORSPACE", Byte(&F::JPEG_ColorSpace));
        add("JPEG_QUALITY", Int(&F::JPEG_Quality));
        add("JPEG_DCTMETHOD", Byte(&F::JPEG_DCTMethod));
        add("JPEG_CROMASUBSAMPLING", Byte(&F::JPEG_CromaSubsampling, 1));
        add("JPEG_SamplingH", Int(&F::JPEG_SamplingH));
        add("JPEG_SamplingV", Int(&F::JPEG_SamplingV));
        add("JPEG_OPTIMALHUFFMAN", BoolNum(&F::JPEG_OptimalHuffman));
        add("JPEG_SMOOTH", Int(&F::JPEG_Smooth));
        add("JPEG_PROGRESSIVE", BoolNum(&F::JPEG_Progressive));
        add("JPEG_SCALE", Byte(&F::JPEG_Scale));
        add("JPEG_ENABLEADJUSTORIENTATION", Bool(&F::JPEG_EnableAdjustOrientation));
        add("JPEG_GETEXIFTHUMBNAIL", Thumbnail(&F::JPEG_GetExifThumbnail));
        add("PCX_VERSION", Int(&F::PCX_Version));
        add("PCX_COMPRESSION", Byte(&F::PCX_Compression));
        add("BMP_VERSION", Byte(&F::BMP_Version));
        add("BMP_COMPRESSION", Byte(&F::BMP_Compression));
        add("ICO_IMAGEINDEX", ImageIndex(&F::ICO_ImageIndex));
        add("ICO_BACKGROUND", Color(&F::ICO_Background));
        add("CUR_IMAGEINDEX", ImageIndex(&F::CUR_ImageIndex));
        add("CUR_XHOTSPOT", Int(&F::CUR_XHotSpot));
        add("CUR_YHOTSPOT", Int(&F::CUR_YHotSpot));
        add("CUR_BACKGROUND", Color(&F::CUR_Background));
        add("PNG_INTERLACED", BoolNum(&F::PNG_Interlaced));
        add("PNG_BACKGROUND", Color(&F::PNG_Background));
        add("PNG_FILTER", Byte(&F::PNG_Filter));
        add("PNG_COMPRESSION", Int(&F::PNG_Compression, 1));
        add("WEBP_LOSSLESS", BoolOne(&F::WEBP_Lossless));
        add("WEBP_QUALITY", Int(&F::WEBP_Quality, 100));
        add("WEBP_SHARPYUV", BoolOne(&F::WEBP_SharpYUV));
        add("TGA_XPOS", Int(&F::TGA_XPos));
        add("TGA_YPOS", Int(&F::TGA_YPos));
        add("TGA_COMPRESSED", BoolNum(&F::TGA_Compressed));
        add("TGA_DESCRIPTOR", Narrow(&F::TGA_Descriptor));
        add("TGA_AUTHOR", Narrow(&F::TGA_Author));
        add("TGA_DATE", {[](const P& p) { return FromDate(p.TGA_Date); },
                         [](P& p, const QString& v) {
                             // Parses with the same locale and format that FromDate writes, so
                             // text produced under another locale may be rejected or read
                             // differently.
                             const QDate d =
                                 QLocale::system().toDate(v.trimmed(), QLocale::ShortFormat);
                             // Text that is not a date leaves the stored value alone, unlike the
                             // numeric entries, which store a fallback. A valid date is stored as
                             // whole days without a time: 1 January 1900 becomes 2.
                             if (d.isValid())
                                 p.TGA_Date = double(kEpoch.daysTo(d));
                         }});
        add("TGA_IMAGENAME", Narrow(&F::TGA_ImageName));
        add("TGA_BACKGROUND", Color(&F::TGA_Background));
        add("TGA_ASPECTRATIO", Double(&F::TGA_AspectRatio));
        add("TGA_GAMMA", Double(&F::TGA_Gamma));
        add("TGA_GRAYLEVEL", BoolNum(&F::TGA_GrayLevel));
        add("J2000_COLORSPACE", Byte(&F::J2000_ColorSpace));
        add("J2000_RATE", Double(&F::J2000_Rate));
        add("J2000_SCALABLEBY", Byte(&F::J2000_ScalableBy));
        add("PS_PAPERWIDTH", Int(&F::PS_PaperWidth, 595));
        add("PS_PAPERHEIGHT", Int(&F::PS_PaperHeight, 842));
        add("PS_COMPRESSION", Byte(&F::PS_Compression));
        add("PS_TITLE", Narrow(&F::PS_Title));
        add("PDF_PAPERWIDTH", Int(&F::PDF_PaperWidth, 595));
        add("PDF_PAPERHEIGHT", Int(&F::PDF_PaperHeight, 842));
        add("PDF_COMPRESSION", Byte(&F::PDF_Compression));
        add("PDF_TITLE", Narrow(&F::PDF_Title));
        add("PDF_AUTHOR", Narrow(&F::PDF_Author));
        add("PDF_SUBJECT", Narrow(&F::PDF_Subject));
        add("PDF_KEYWORDS", Narrow(&F::PDF_Keywords));
        add("PDF_CREATOR", Narrow(&F::PDF_Creator));
        add("PDF_PRODUCER", Narrow(&F::PDF_Producer));
        add("PDF_TOLVEX_ADVANCEDOPTIONS", Bool(&F::PDF_Tolvex_AdvancedOptions));
        add("PDF_TOLVEX_QUALITY", Int(&F::PDF_Tolvex_Quality));
        add("PDF_TOLVEX_GRAY", Bool(&F::PDF_Tolvex_Gray));
        add("PDF_TOLVEX_PAGESIZE", Int(&F::PDF_Tolvex_PageSize, 2));
        add("PDF_TOLVEX_PAGECENTERED", Bool(&F::PDF_Tolvex_PageCentered));
        add("PDF_TOLVEX_TOP", Int(&F::PDF_Tolvex_Top, 300));
        add("PDF_TOLVEX_BOTTOM", Int(&F::PDF_Tolvex_Bottom, 300));
        add("PDF_TOLVEX_LEFT", Int(&F::PDF_Tolvex_Left, 300));
        add("PDF_TOLVEX_RIGHT", Int(&F::PDF_Tolvex_Right, 300));
        add("PDF_Tolvex_Landscape", Bool(&F::PDF_Tolvex_Landscape));
        add("PDF_TOLVEX_SHOWPAGEN", Bool(&F::PDF_Tolvex_ShowPageN));
        add("PDF_TOLVEX_SHOWDATE", Bool(&F::PDF_Tolvex_ShowDate));
        add("PDF_TOLVEX_SHOWTIME", Bool(&F::PDF_Tolvex_ShowTime));
        // The key is shorter than the field name, so "EXIF_HASEXIFDATA" finds nothing. The entries
        // below made by Int, Double, Narrow and Wide write just their own field, so a caller
        // filling them sets this flag separately.
        add("EXIF_HASEXIF", Bool(&F::EXIF_HasEXIFData));
        add("EXIF_IMAGEDESCRIPTION", Narrow(&F::EXIF_ImageDescription));
        add("EXIF_GPSVersionID", Narrow(&F::EXIF_GPSVersionID));
        add("EXIF_GPSLatitudeRef", Narrow(&F::EXIF_GPSLatitudeRef));
        add("EXIF_GPSLatitudeDegrees", Double(&F::EXIF_GPSLatitudeDegrees));
        add("EXIF_GPSLatitudeMinutes", Double(&F::EXIF_GPSLatitudeMinutes));
        add("EXIF_GPSLatitudeSeconds", Double(&F::EXIF_GPSLatitudeSeconds));
        add("EXIF_GPSLongitudeRef", Narrow(&F::EXIF_GPSLongitudeRef));
        add("EXIF_GPSLongitudeDegrees", Double(&F::EXIF_GPSLongitudeDegrees));
        add("EXIF_GPSLongitudeMinutes", Double(&F::EXIF_GPSLongitudeMinutes));
        add("EXIF_GPSLongitudeSeconds", Double(&F::EXIF_GPSLongitudeSeconds));
        // With -1 as the fallback, unreadable text stays distinguishable from an explicit 0.
        add("EXIF_FocalLengthIn35mmFilm", Int(&F::EXIF_FocalLengthIn35mmFilm, -1));
        add("EXIF_MAKE", Narrow(&F::EXIF_Make));
        add("EXIF_MODEL", Narrow(&F::EXIF_Model));
        add("EXIF_ORIENTATION",
            {[](const P& p) { return QString::number(p.EXIF_Orientation); },
             [](P& p, const QString& v) { p.SetExifOrientation(ToInt(v, 0)); }});
        // Reading shows the EXIF field, but writing goes through SetDpiXFloat, so this entry must
        // not be turned into a plain Double. EXIF_YRESOLUTION works the same way.
        add("EXIF_XRESOLUTION", {[](const P& p) { return FromDouble(p.EXIF_XResolution); },
                                 [](P& p, const QString& v) { p.SetDpiXFloat(ToDouble(v, 0)); }});
        add("EXIF_YRESOLUTION", {[](const P& p) { return FromDouble(p.EXIF_YResolution); },
                                 [](P& p, const QString& v) { p.SetDpiYFloat(ToDouble(v, 0)); }});
        add("EXIF_RESOLUTIONUNIT", Int(&F::EXIF_ResolutionUnit));
        add("EXIF_SOFTWARE", Narrow(&F::EXIF_Software));
        add("EXIF_DATETIME", Narrow(&F::EXIF_DateTime));
        add("EXIF_COPYRIGHT", Narrow(&F::EXIF_Copyright));
        add("EXIF_EXPOSURETIME", Double(&F::EXIF_ExposureTime));
        add("EXIF_FNUMBER", Double(&F::EXIF_FNumber));
        add("EXIF_EXPOSUREPROGRAM", Int(&F::EXIF_ExposureProgram));
        add("EXIF_EXIFVERSION", Narrow(&F::EXIF_ExifVersion));
        add("EXIF_DATETIMEORIGINAL", Narrow(&F::EXIF_DateTimeOriginal));
        add("EXIF_DATETIMEDIGITIZED", Narrow(&F::EXIF_DateTimeDigitized));
        add("EXIF_COMPRESSEDBITSPERPIXEL", Double(&F::EXIF_CompressedBitsPerPixel));
        add("EXIF_SHUTTERSPEEDVALUE", Double(&F::EXIF_ShutterSpeedValue));
        add("EXIF_APERTUREVALUE", Double(&F::EXIF_ApertureValue));
        add("EXIF_BRIGHTNESSVALUE", Double(&F::EXIF_BrightnessValue));
        add("EXIF_EXPOSUREBIASVALUE", Double(&F::EXIF_ExposureBiasValue));
        add("EXIF_MAXAPERTUREVALUE", Double(&F::EXIF_MaxApertureValue));
        add("EXIF_SUBJECTDISTANCE", Double(&F::EXIF_SubjectDistance));
        add("EXIF_METERINGMODE", Int(&F::EXIF_MeteringMode));
        add("EXIF_LIGHTSOURCE", Int(&F::EXIF_LightSource));
        add("EXIF_FLASH", Int(&F::EXIF_Flash));
        add("EXIF_FOCALLENGTH", Double(&F::EXIF_FocalLength));
        add("EXIF_SUBSECTIME", Narrow(&F::EXIF_SubsecTime));
        add("EXIF_SUBSECTIMEORIGINAL", Narrow(&F::EXIF_SubsecTimeOriginal));
        add("EXIF_SUBSECTIMEDIGITIZED", Narrow(&F::EXIF_SubsecTimeDigitized));
        add("EXIF_FLASHPIXVERSION", Narrow(&F::EXIF_FlashPixVersion));
        add("EXIF_COLORSPACE", Int(&F::EXIF_ColorSpace));
        add("EXIF_EXIFIMAGEWIDTH", Int(&F::EXIF_ExifImageWidth));
        add("EXIF_EXIFIMAGEHEIGHT", Int(&F::EXIF_ExifImageHeight));
        add("EXIF_RELATEDSOUNDFILE", Narrow(&F::EXIF_RelatedSoundFile));
        add("EXIF_FOCALPLANEXRESOLUTION", Double(&F::EXIF_FocalPlaneXResolution));
        add("EXIF_FOCALPLANEYRESOLUTION", Double(&F::EXIF_FocalPlaneYResolution));
        add("EXIF_FOCALPLANERESOLUTIONUNIT", Int(&F::EXIF_FocalPlaneResolutionUnit));
        add("EXIF_EXPOSUREINDEX", Double(&F::EXIF_ExposureIndex));
        add("EXIF_SENSINGMETHOD", Int(&F::EXIF_SensingMethod));
        add("EXIF_FILESOURCE", Int(&F::EXIF_FileSource, -1));
        add("EXIF_SCENETYPE", Int(&F::EXIF_SceneType, -1));
        // The one entry made by Wide. Characters outside Latin-1 are kept, but line breaks and
        // tabs are already gone when the text arrives, because SetProperty cleans it first.
        add("EXIF_USERCOMMENT", Wide(&F::EXIF_UserComment));
        add("EXIF_USERCOMMENTCODE", Narrow(&F::EXIF_UserCommentCode));
        add("RAW_HALFSIZE", Bool(&F::RAW_HalfSize));
        add("RAW_GAMMA", Double(&F::RAW_Gamma));
        add("RAW_BRIGHT", Double(&F::RAW_Bright));
        add("RAW_REDSCALE", Double(&F::RAW_RedScale));
        add("RAW_BLUESCALE", Double(&F::RAW_BlueScale));
        add("RAW_QUICKINTERPOLATE", Bool(&F::RAW_QuickInterpolate));
        add("RAW_USEAUTOWB", Bool(&F::RAW_UseAutoWB));
        add("RAW_USECAMERAWB", Bool(&F::RAW_UseCameraWB));
        add("RAW_FOURCOLORRGB", Bool(&F::RAW_FourColorRGB));
        add("RAW_CAMERA", Narrow(&F::RAW_Camera));
        add("RAW_GETEXIFTHUMBNAIL", Thumbnail(&F::RAW_GetExifThumbnail));
        add("RAW_AUTOADJUSTCOLORS", Bool(&F::RAW_AutoAdjustColors));
        add("MEDIAFILE_FRAMECOUNT", Int(&F::MEDIAFILE_FrameCount));
        add("MEDIAFILE_FRAMEDELAYTIME", Int(&F::MEDIAFILE_FrameDelayTime));
        add("IMAGEINDEX", ImageIndex(&F::ImageIndex));
        add("IMAGECOUNT", {[](const P& p) { return QString::number(p.ImageCount); },
                           [](P& p, const QString& v) { p.SetImageCount(ToInt(v, 0)); }});
        add("GETTHUMBNAIL", Thumbnail(&F::GetThumbnail));
        // Bytes are shown one by one as Latin-1, so a UTF-8 sequence of two bytes appears as two
        // characters rather than being decoded.
        add("XMP_INFO", Narrow(&F::XMP_Info));
        // The add lambda refers to t, so it must not be used once the table has been returned.
        return t;
    }();
    return table;
}

const QHash<QString, Prop>& Table() {
    return AllNames().byKey;
}

// Control characters are dropped from names and values alike.
QString Clean(const QString& text) {
    // Tabs, line breaks, other codes below 32 and code 127 are removed; blanks stay. A name is
    // therefore not trimmed, and " WIDTH" with a leading blank matches nothing.
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 32 && c.unicode() != 127)
            out += c;
    return out;
}

// Palette entries are addressed by this prefix followed by a zero-based number, as in
// "COLORMAPITEM3". The prefix is tested before the table, so a table name beginning with it could
// never be reached.
const QLatin1String kColorMapItem("COLORMAPITEM");

// The palette index of a "COLORMAPITEM" name, or -1 when it names no entry.
int ColorMapIndex(const QString& upper, int count) {
    bool ok = false;
    const int n = upper.mid(kColorMapItem.size()).toInt(&ok);
    // A suffix that is missing or not a number counts as 0, so "COLORMAPITEM" alone means the
    // first entry. With 256 entries, "COLORMAPITEM255" gives 255, while 256 and -1 both give -1;
    // with an empty palette every name gives -1.
    const int index = ok ? n : 0;
    return index >= 0 && index < count ? index : -1;
}

} // namespace

QString TIOParamsVals::GetProperty(const QString& name) const {
    // The name is brought to the form of the table's keys, which makes lookups ignore letter case.
    const QString key = Clean(name).toUpper();
    if (key.startsWith(kColorMapItem)) {
        const int i = ColorMapIndex(key, ColorMapCount());
        return i < 0 ? QString::fromLatin1(kInvalidProperty) : FromColor(ColorMap[size_t(i)]);
    }
    // An unknown name yields the invalid text instead of an error, so callers compare the result
    // with kInvalidProperty. Both calls of Table return the same object, which is what makes
    // comparing the iterator with constEnd valid.
    const auto it = Table().constFind(key);
    return it == Table().constEnd() ? QString::fromLatin1(kInvalidProperty) : it->get(*this);
}

// Nothing is reported back: an unknown name, a read-only entry and a palette index out of range
// all leave the object unchanged. A caller that must know can read the property again.
void TIOParamsVals::SetProperty(const QString& name, const QString& value) {
    const QString key = Clean(name).toUpper();
    // Cleaned before any setter sees it, so this applies to every kind of entry, palette colours
    // included.
    const QString text = Clean(value);
    if (key.startsWith(kColorMapItem)) {
        const int i = ColorMapIndex(key, ColorMapCount());
        // Only existing entries can be replaced; a write never makes the palette grow.
        if (i >= 0)
            ColorMap[size_t(i)] = ToColor(text);
        // Returns even when the index was out of range, so a palette name is never looked up in
        // the table.
        return;
    }
    const auto it = Table().constFind(key);
    // The order matters: at the end iterator there is no entry whose set could be examined. The
    // second test skips read-only entries.
    if (it != Table().constEnd() && it->set)
        it->set(*this, text);
}

// Read-only names are included, so a listed name can be read but not necessarily written. Each one
// can be passed to GetProperty as it stands.
QStringList TIOParamsVals::PropertyNames() {
    return AllNames().inOrder;
}

} // namespace orbipix
