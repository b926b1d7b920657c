/*
 * Carries out the operations on the image parameters that do more than store one value. The two
 * resets are generated from the field table: each row's reset letter picks a macro that either
 * assigns the row's default or expands to nothing, and both resets finish by emptying the maker
 * note. The constructor runs the full reset, and clearing metadata goes through the EXIF reset.
 * Values kept in several fields are written together by the setters, which for DPI also inform the
 * owner. Copying therefore calls those setters again after the plain field copy.
 */
#include "imaging/io/core/imagoio_params.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

// What each reset group of the field table does in ResetToDefaults and in ResetEXIF.
#define ORBIPIX_RESET_ALL_R(name, def) name = def;
#define ORBIPIX_RESET_ALL_E(name, def) name = def;
// A K row expands to nothing in both resets, so its field keeps what a caller gave it: LoadExif
// set to false is still false after ResetToDefaults.
#define ORBIPIX_RESET_ALL_K(name, def)
#define ORBIPIX_RESET_ALL_M(name, def)
#define ORBIPIX_RESET_EXIF_R(name, def)
#define ORBIPIX_RESET_EXIF_E(name, def) name = def;
#define ORBIPIX_RESET_EXIF_K(name, def)
#define ORBIPIX_RESET_EXIF_M(name, def)
// Pastes the row's reset letter onto the prefix: the JPEG_Quality row, with R and 90, becomes
// "JPEG_Quality = 90;". A new letter in the table needs a macro in both families, or the expansion
// does not compile.
#define ORBIPIX_PARAM_RESET_ALL(type, name, def, reset, stream, text, label)                       \
    ORBIPIX_RESET_ALL_##reset(name, def)
#define ORBIPIX_PARAM_RESET_EXIF(type, name, def, reset, stream, text, label)                      \
    ORBIPIX_RESET_EXIF_##reset(name, def)
#define ORBIPIX_PARAM_NOTHING(form, label)

TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) {
    ResetToDefaults();
}

void TIOParamsVals::ResetToDefaults() {
    // The defaults are evaluated at this call, so the LZW fields take the hooks in force now and
    // TGA_Date takes today's date.
    ORBIPIX_IO_PARAMS(ORBIPIX_PARAM_RESET_ALL, ORBIPIX_PARAM_NOTHING)
    ResetMakerNote();
    // Width and height keep their values: there is no bitmap of another toolkit behind the
    // owner whose size they could take. The resolution of an owned image is the screen's.
    if (owner_) {
        // Written straight to the field and not through SetDpiX: the owner is not called back, and
        // EXIF_XResolution stays at the 0.0 the table has just given it.
        DpiX = DefaultDpiX;
        DpiY = DefaultDpiY;
    }
}

void TIOParamsVals::ResetEXIF() {
    ORBIPIX_IO_PARAMS(ORBIPIX_PARAM_RESET_EXIF, ORBIPIX_PARAM_NOTHING)
    ResetMakerNote();
}

void TIOParamsVals::ResetMakerNote() {
    // The stream is cleared first; loading the entries before that would work on the old
    // directory.
    EXIF_MakerNote.IFDStream().Clear();
    EXIF_MakerNote.LoadEntries();
}

void TIOParamsVals::ClearMetadata() {
    IPTC_Info.Clear();
    HasColorProfile = false;
    // The sampling factors go back to 0 here although AssignSaveOptions copies them as save
    // options, so a caller that wants to keep them must set them after clearing.
    JPEG_SamplingH = 0;
    JPEG_SamplingV = 0;
    JPEG_MarkerList.Clear();
    ResetEXIF();
    GIF_Comments.clear();
    PNG_TextKeys.clear();
    PNG_TextValues.clear();
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_ImageName.clear();
    PXM_Comments.clear();
    XMP_Info.clear();
    InputICC.reset();
    OutputICC.reset();
    ImagingAnnot.reset();
}

void TIOParamsVals::Assign(const TIOParamsVals& source) {
    // Needed for more than speed: with the object as its own source, the thumbnail branch below
    // would replace the bitmap with a new one and then assign that empty bitmap to itself.
    if (&source == this)
        return;
    // The thumbnail is copied, or kept when the source has none.
    std::shared_ptr<TIEBitmap> ownThumbnail = EXIF_Bitmap;
    // Copies the whole table in one step, so a new row is covered without a change here. The owner
    // lies outside this base part and stays. The thumbnail pointer is shared with the source until
    // the next lines separate the two.
    static_cast<TIOParamsFields&>(*this) = source;
    if (source.EXIF_Bitmap) {
        EXIF_Bitmap = std::make_shared<TIEBitmap>();
        EXIF_Bitmap->Assign(source.EXIF_Bitmap.get());
    } else {
        EXIF_Bitmap = ownThumbnail;
    }
    // DpiX already holds this value; the call is for its side effects. A source with DpiX 300 and
    // EXIF_XResolution 299.7 leaves 300.0 in the copy, and the owner is told.
    SetDpiX(source.DpiX);
    SetDpiY(source.DpiY);
    // Each index setter sets all six: the last one, CUR, decides.
    SetImageIndex(source.TIFF_ImageIndex);
    SetImageIndex(source.GIF_ImageIndex);
    SetImageIndex(source.DCX_ImageIndex);
    SetImageIndex(source.ICO_ImageIndex);
    // With TIFF_ImageIndex 2 and CUR_ImageIndex 0 in the source, all six indexes end at 0.
    SetImageIndex(source.CUR_ImageIndex);
}

// The list is kept by hand: a save option added to the field table is not copied here until it
// gets its own line.
void TIOParamsVals::AssignSaveOptions(const TIOParamsVals& s) {
    BitsPerSample = s.BitsPerSample;
    SamplesPerPixel = s.SamplesPerPixel;
    TIFF_Compression = s.TIFF_Compression;
    TIFF_PhotometInterpret = s.TIFF_PhotometInterpret;
    TIFF_PlanarConf = s.TIFF_PlanarConf;
    SetTiffOrientation(s.TIFF_Orientation);
    TIFF_LZWDecompFunc = s.TIFF_LZWDecompFunc;
    TIFF_LZWCompFunc = s.TIFF_LZWCompFunc;
    TIFF_EnableAdjustOrientation = s.TIFF_EnableAdjustOrientation;
    TIFF_JPEGQuality = s.TIFF_JPEGQuality;
    TIFF_JPEGColorSpace = s.TIFF_JPEGColorSpace;
    TIFF_ZIPCompression = s.TIFF_ZIPCompression;
    TIFF_FillOrder = s.TIFF_FillOrder;
    GIF_Interlaced = s.GIF_Interlaced;
    GIF_LZWDecompFunc = s.GIF_LZWDecompFunc;
    GIF_LZWCompFunc = s.GIF_LZWCompFunc;
    JPEG_ColorSpace = s.JPEG_ColorSpace;
    JPEG_Quality = s.JPEG_Quality;
    JPEG_DCTMethod = s.JPEG_DCTMethod;
    JPEG_CromaSubsampling = s.JPEG_CromaSubsampling;
    JPEG_SamplingH = s.JPEG_SamplingH;
    JPEG_SamplingV = s.JPEG_SamplingV;
    JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
    JPEG_Smooth = s.JPEG_Smooth;
    JPEG_Progressive = s.JPEG_Progressive;
    J2000_ColorSpace = s.J2000_ColorSpace;
    J2000_Rate = s.J2000_Rate;
    J2000_ScalableBy = s.J2000_ScalableBy;
    PCX_Version = s.PCX_Version;
    PCX_Compression = s.PCX_Compression;
    BMP_Version = s.BMP_Version;
    BMP_Compression = s.BMP_Compression;
    PNG_Interlaced = s.PNG_Interlaced;
    PNG_Filter = s.PNG_Filter;
    PNG_Compression = s.PNG_Compression;
    WEBP_Lossless = s.WEBP_Lossless;
    WEBP_Quality = s.WEBP_Quality;
    WEBP_SharpYUV = s.WEBP_SharpYUV;
    TGA_Compressed = s.TGA_Compressed;
    TGA_GrayLevel = s.TGA_GrayLevel;
}

void TIOParamsVals::SetDpiX(int32_t value) {
    DpiX = value;
    EXIF_XResolution = value;
    if (owner_)
        owner_->ParamsDpiXChanged(value);
}

void TIOParamsVals::SetDpiY(int32_t value) {
    DpiY = value;
    EXIF_YResolution = value;
    if (owner_)
        owner_->ParamsDpiYChanged(value);
}

void TIOParamsVals::SetDpi(int32_t value) {
    SetDpiX(value);
    SetDpiY(value);
}

namespace {
// Truncation toward zero, with out-of-range values held at the ends of the 32-bit range.
int32_t TruncToInt(double v) {
    // Only NaN differs from itself. It has to be caught first, because clamp would let it through
    // and converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    // Clamping comes before the cast, since casting a double outside the 32-bit range is
    // undefined: 72.9 gives 72, -0.9 gives 0 and 3e9 gives 2147483647.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
} // namespace

void TIOParamsVals::SetDpiXFloat(double x) {
    SetDpiX(TruncToInt(x));
}
void TIOParamsVals::SetDpiYFloat(double y) {
    SetDpiY(TruncToInt(y));
}

void TIOParamsVals::SetImageIndex(int32_t value) {
    ImageIndex = TIFF_ImageIndex = DCX_ImageIndex = GIF_ImageIndex = ICO_ImageIndex =
        CUR_ImageIndex = value;
}

void TIOParamsVals::SetImageCount(int32_t value) {
    ImageCount = TIFF_ImageCount = AVI_FrameCount = GIF_ImageCount = MEDIAFILE_FrameCount = value;
}

void TIOParamsVals::SetGetThumbnail(bool value) {
    GetThumbnail = JPEG_GetExifThumbnail = RAW_GetExifThumbnail = value;
}

void TIOParamsVals::SetExifOrientation(int32_t value) {
    EXIF_Orientation = TIFF_Orientation = value;
}
void TIOParamsVals::SetTiffOrientation(int32_t value) {
    EXIF_Orientation = TIFF_Orientation = value;
}

void TIOParamsVals::SetExifISOSpeedRating(int index, int32_t value) {
    if (index >= 0 && index < 2)
        EXIF_ISOSpeedRatings[index] = value;
}

int32_t TIOParamsVals::GetExifISOSpeedRating(int index) const {
    return index >= 0 && index < 2 ? EXIF_ISOSpeedRatings[index] : 0;
}

TIEICC& TIOParamsVals::GetInputICC() {
    if (!InputICC)
        InputICC.emplace();
    return *InputICC;
}

TIEImagingAnnot& TIOParamsVals::GetImagingAnnot() {
    if (!ImagingAnnot)
        ImagingAnnot.emplace();
    return *ImagingAnnot;
}

TIEICC& TIOParamsVals::GetOutputICC() {
    if (!OutputICC)
        OutputICC.emplace();
    return *OutputICC;
}

// Builds the registry's full name, the extension in parentheses and a suffix for the coding. A
// type without a registry row starts from an empty text but still gets its suffix.
QString TIOParamsVals::GetFileTypeStr() const {
    QString text;
    if (const auto entry = FindFileFormatEntry(FileType)) {
        QString extension = GetFileExtension(FileType, 0).toUpper();
        // One row reads every camera's RAW format: the file's own extension says which it is.
        if (const QString own = QFileInfo(FileName).suffix();
            FileType == ioRAW && !own.isEmpty() && IsCameraRawExtension(own))
            extension = own.toUpper();
        text = entry->FullName + QStringLiteral(" (") + extension + QStringLiteral(")");
    }
    const auto add = [&text](const char* suffix) { text += QLatin1String(suffix); };
    switch (FileType) {
    case ioTIFF: {
        static const char* const kTiff[] = {
            " Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
            " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
            " PackBits RLE", " ZIP",     " ZIP"};
        // The field is unsigned, so the upper bound is enough; the default 5 adds " LZW", and a
        // value above 10 adds nothing.
        if (TIFF_Compression <= 10)
            add(kTiff[TIFF_Compression]);
        break;
    }
    case ioGIF:
        if (GIF_Interlaced)
            add(" Interlaced");
        break;
    case ioJPEG: {
        static const char* const kJpeg[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
        if (JPEG_ColorSpace <= 4)
            add(kJpeg[JPEG_ColorSpace]);
        break;
    }
    case ioPCX:
        if (PCX_Compression == 0)
            add(" Uncompressed");
        break;
    case ioBMP: {
        static const char* const kBmp[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
        // The stored number is an index, not the version shown: the default 1 reads " ver.3".
        if (BMP_Version <= 3)
            add(kBmp[BMP_Version]);
        break;
    }
    case ioPNG:
        if (PNG_Interlaced)
            add(" Interlaced");
        break;
    case ioTGA:
        add(TGA_Compressed ? " Compressed" : " Uncompressed");
        break;
    case ioJP2:
    case ioJ2K: {
        static const char* const kJ2k[] = {" Gray level", " RGB", " YCbCr"};
        if (J2000_ColorSpace <= 2)
            add(kJ2k[J2000_ColorSpace]);
        break;
    }
    case ioRAW:
        text += QStringLiteral(" (") + QString::fromLatin1(RAW_Camera) + QStringLiteral(")");
        break;
    default:
        break;
    }
    return text;
}

} // namespace orbipix
