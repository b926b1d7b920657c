/*
 * Keeps the set of parameters that goes with a picture through loading and saving: its defaults,
 * its copying, and the fields that must change together. The constructor sets the options a reset
 * leaves alone and then runs ResetToDefaults, which hands the EXIF part to ResetEXIF;
 * ClearMetadata uses ResetEXIF as well. Resolution, image index, image count, thumbnail request
 * and orientation are each stored in several fields, which agree only when written through the
 * setters here, since other code can also assign the fields directly. The resolution setters also
 * tell the owner, which may be null.
 */
#include "imaging/io/imagoio_params.h"

#include <algorithm>
#include <cmath>

#include <QDate>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio_registry.h"

namespace orbipix {

namespace {

constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};

// Days since 30 December 1899 of today's date, as a date-time without time of day.
double Today() {
    // Day 0 is 30 December 1899, so 1 January 1900 gives 2 and 1 January 2000 gives 36526.
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

} // namespace

TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) {
    // Apart from HasColorProfile, these are not touched by ResetToDefaults, so what a caller
    // chooses here outlasts a later reset. A new option that must survive resets is initialised
    // here and not there.
    LoadExif = true;
    ConvertProfileInReader = true;
    ConvertProfileSecond = true;
    DecodeFullSize = true;
    LargeImageReduced = false;
    HasColorProfile = false;
    PreviewStream = nullptr;
    ResetToDefaults();
}

void TIOParamsVals::ResetToDefaults() {
    BitsPerSample = 8;
    FileName.clear();
    SamplesPerPixel = 3;
    // Width and height keep their values: there is no bitmap of another toolkit behind the
    // owner whose size they could take.
    if (owner_) {
        // Plain assignments, because SetDpiX and SetDpiY would call back into the owner, and this
        // also runs from the constructor. Without an owner the resolution keeps its value.
        DpiX = DefaultDpiX;
        DpiY = DefaultDpiY;
    }
    FileType = ioUnknown;
    ImageIndex = 0;
    ImageCount = 0;
    GetThumbnail = false;

    // The codes here are the table indexes of GetFileTypeStr: 5 is LZW, and further down
    // JPEG_ColorSpace 2 is YCbCr, J2000_ColorSpace 1 is RGB and BMP_Version 1 is shown as "ver.3".
    TIFF_Compression = 5;
    TIFF_ImageIndex = 0;
    TIFF_PhotometInterpret = 2;
    TIFF_PlanarConf = 1;
    TIFF_XPos = 0;
    TIFF_YPos = 0;
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TIFF_PageNumber = 0;
    TIFF_PageCount = 0;
    TIFF_Orientation = 1;
    // LZW functions that a caller has put in are replaced by these at each reset, and have to be
    // set again afterwards.
    TIFF_LZWDecompFunc = TiffLzwDecoder;
    TIFF_LZWCompFunc = TiffLzwEncoder;
    TIFF_EnableAdjustOrientation = false;
    TIFF_JPEGQuality = 90;
    TIFF_JPEGColorSpace = 2;
    TIFF_ZIPCompression = 1;
    TIFF_ImageCount = 0;
    TIFF_FillOrder = 1;

    DCX_ImageIndex = 0;

    GIF_Version = "GIF89a";
    GIF_ImageIndex = 0;
    GIF_XPos = 0;
    GIF_YPos = 0;
    GIF_DelayTime = 0;
    GIF_FlagTranspColor = false;
    GIF_TranspColor = kBlack;
    GIF_Interlaced = false;
    GIF_WinWidth = 0;
    GIF_WinHeight = 0;
    GIF_Background = kBlack;
    GIF_Ratio = 0;
    GIF_Comments.clear();
    GIF_DisposalMethod = 0;
    GIF_LZWDecompFunc = GifLzwDecoder;
    GIF_LZWCompFunc = GifLzwEncoder;
    GIF_ImageCount = 0;

    JPEG_ColorSpace = 2;
    JPEG_Quality = 90;
    JPEG_DCTMethod = 0;
    JPEG_CromaSubsampling = 2;
    JPEG_SamplingH = 0;
    JPEG_SamplingV = 0;
    JPEG_OptimalHuffman = true;
    JPEG_Smooth = 0;
    JPEG_Progressive = false;
    JPEG_Scale = 1;
    JPEG_MarkerList.Clear();
    JPEG_ScaleUsed = 1;
    JPEG_OriginalWidth = 0;
    JPEG_OriginalHeight = 0;
    JPEG_EnableAdjustOrientation = false;
    JPEG_GetExifThumbnail = false;

    J2000_ColorSpace = 1;
    J2000_Rate = 1.0;
    J2000_ScalableBy = 0;

    PCX_Version = 5;
    PCX_Compression = 1;
    BMP_Version = 1;
    BMP_Compression = 0;

    ICO_ImageIndex = 0;
    ICO_Background = kWhite;
    CUR_ImageIndex = 0;
    CUR_XHotSpot = 0;
    CUR_YHotSpot = 0;
    CUR_Background = kWhite;

    PNG_Interlaced = false;
    PNG_Background = kBlack;
    PNG_Filter = 0;
    PNG_Compression = 9;
    PNG_TextKeys.clear();
    PNG_TextValues.clear();

    WEBP_Lossless = false;
    WEBP_Quality = 90;
    WEBP_SharpYUV = true;

    TGA_XPos = 0;
    TGA_YPos = 0;
    TGA_Compressed = true;
    TGA_Descriptor.clear();
    TGA_Author.clear();
    // The date is that of the reset, not of a later save.
    TGA_Date = Today();
    TGA_ImageName.clear();
    TGA_Background = kBlack;
    TGA_AspectRatio = 1.0;
    TGA_Gamma = 2.2;
    TGA_GrayLevel = false;

    IPTC_Info.Clear();
    PXM_Comments.clear();
    // Comes after TIFF_Orientation was set to 1 and leaves that field alone, so after a reset the
    // TIFF orientation is 1 and the EXIF one is 0.
    ResetEXIF();

    AVI_FrameCount = 0;
    AVI_FrameDelayTime = 0;

    PS_PaperWidth = 595;
    PS_PaperHeight = 842;
    PS_Compression = 1;
    PS_Title = "No Title";

    PDF_PaperWidth = 595;
    PDF_PaperHeight = 842;
    PDF_Compression = 2;
    PDF_Title.clear();
    PDF_Author.clear();
    PDF_Subject.clear();
    PDF_Keywords.clear();
    PDF_Creator.clear();
    PDF_Producer.clear();
    PDF_Tolvex_AdvancedOptions = false;
    PDF_Tolvex_Quality = 0;
    PDF_Tolvex_Gray = false;
    PDF_Tolvex_PageSize = 2;
    PDF_Tolvex_PageCentered = true;
    PDF_Tolvex_Top = 300;
    PDF_Tolvex_Bottom = 300;
    PDF_Tolvex_Left = 300;
    PDF_Tolvex_Right = 300;
    PDF_Tolvex_Landscape = true;
    PDF_Tolvex_ShowPageN = false;
    PDF_Tolvex_ShowDate = false;
    PDF_Tolvex_ShowTime = false;

    RAW_HalfSize = false;
    RAW_Gamma = 0.6;
    RAW_Bright = 1.0;
    RAW_RedScale = 1.0;
    RAW_BlueScale = 1.0;
    RAW_QuickInterpolate = true;
    RAW_UseAutoWB = false;
    RAW_UseCameraWB = false;
    RAW_FourColorRGB = false;
    RAW_Camera.clear();
    RAW_GetExifThumbnail = false;
    RAW_AutoAdjustColors = false;

    ReservedFlags = {false, false};
    ReservedInts = {8, 0};
    XMP_Info.clear();
    SkipMetadata = false;
    HasColorProfile = false;
    NativePixelFormat = false;
    ColorMap.clear();
    // Clearing the whole list first removes sizes left from earlier use; then only slot 0 is
    // filled, with 64 x 64, and it pairs with slot 0 of ICO_BitCounts, 8 bits.
    ICO_Sizes = {};
    ICO_Sizes[0] = {64, 64};
    ICO_BitCounts = {};
    ICO_BitCounts[0] = 8;
    InputICC.reset();
    OutputICC.reset();
    ImagingAnnot.reset();
}

// Puts each EXIF field back to a value that stands for "not set", and that value differs by field:
// empty text, 0, -1, or -123456 where -1 would be a usable reading, as with an exposure bias. Code
// that tests whether a field is present has to use the value given here for that field.
void TIOParamsVals::ResetEXIF() {
    // While this is false, PrepareJpegMarkers returns before it builds an EXIF block, whatever the
    // other fields hold.
    EXIF_HasEXIFData = false;
    // Gives up this object's reference only; a thumbnail that is also held elsewhere lives on.
    EXIF_Bitmap.reset();
    EXIF_ImageDescription.clear();
    EXIF_GPSVersionID.clear();
    EXIF_GPSLatitudeRef.clear();
    EXIF_GPSLatitudeDegrees = EXIF_GPSLatitudeMinutes = EXIF_GPSLatitudeSeconds = 0;
    EXIF_GPSLongitudeRef.clear();
    EXIF_GPSLongitudeDegrees = EXIF_GPSLongitudeMinutes = EXIF_GPSLongitudeSeconds = 0;
    EXIF_GPSAltitudeRef.clear();
    EXIF_GPSAltitude = EXIF_GPSTimeStampHour = EXIF_GPSTimeStampMinute = 0;
    EXIF_GPSTimeStampSecond = 0;
    EXIF_GPSSatellites.clear();
    EXIF_GPSStatus.clear();
    EXIF_GPSMeasureMode.clear();
    EXIF_GPSDOP = 0;
    EXIF_GPSSpeedRef.clear();
    EXIF_GPSSpeed = 0;
    EXIF_GPSTrackRef.clear();
    EXIF_GPSTrack = 0;
    EXIF_GPSImgDirectionRef.clear();
    EXIF_GPSImgDirection = 0;
    EXIF_GPSMapDatum.clear();
    EXIF_GPSDestLatitudeRef.clear();
    EXIF_GPSDestLatitudeDegrees = EXIF_GPSDestLatitudeMinutes = EXIF_GPSDestLatitudeSeconds = 0;
    EXIF_GPSDestLongitudeRef.clear();
    EXIF_GPSDestLongitudeDegrees = EXIF_GPSDestLongitudeMinutes = 0;
    EXIF_GPSDestLongitudeSeconds = 0;
    EXIF_GPSDestBearingRef.clear();
    EXIF_GPSDestBearing = 0;
    EXIF_GPSDestDistanceRef.clear();
    EXIF_GPSDestDistance = 0;
    EXIF_GPSDateStamp.clear();
    EXIF_FocalLengthIn35mmFilm = -1;
    EXIF_Rating = -1;
    EXIF_Make.clear();
    EXIF_Model.clear();
    EXIF_Orientation = 0;
    // Zero makes PrepareExifForSave fill the field from DpiX, or with 72 when DpiX is not
    // positive: with DpiX 300 the EXIF resolution becomes 300.
    EXIF_XResolution = 0;
    EXIF_YResolution = 0;
    EXIF_ResolutionUnit = 0;
    EXIF_Software.clear();
    EXIF_Artist.clear();
    EXIF_DateTime.clear();
    EXIF_WhitePoint.fill(-1.0);
    EXIF_PrimaryChromaticities.fill(-1.0);
    EXIF_YCbCrCoefficients.fill(-1.0);
    EXIF_YCbCrPositioning = -1;
    EXIF_ReferenceBlackWhite.fill(-1.0);
    EXIF_Copyright.clear();
    EXIF_ExposureTime = -1.0;
    EXIF_FNumber = -1.0;
    EXIF_ExposureProgram = -1;
    EXIF_ISOSpeedRatings = {0, 0};
    EXIF_ExifVersion.clear();
    EXIF_DateTimeOriginal.clear();
    EXIF_DateTimeDigitized.clear();
    EXIF_CompressedBitsPerPixel = 0;
    EXIF_ShutterSpeedValue = -1.0;
    EXIF_ApertureValue = -1.0;
    EXIF_BrightnessValue = -123456.0;
    EXIF_ExposureBiasValue = -123456.0;
    EXIF_MaxApertureValue = -123456.0;
    EXIF_SubjectDistance = -1.0;
    EXIF_MeteringMode = -1;
    EXIF_LightSource = -1;
    EXIF_Flash = -1;
    EXIF_FocalLength = -1.0;
    EXIF_SubsecTime.clear();
    EXIF_SubsecTimeOriginal.clear();
    EXIF_SubsecTimeDigitized.clear();
    EXIF_FlashPixVersion.clear();
    EXIF_ColorSpace = -1;
    EXIF_ExifImageWidth = 0;
    EXIF_ExifImageHeight = 0;
    EXIF_RelatedSoundFile.clear();
    EXIF_FocalPlaneXResolution = -1.0;
    EXIF_FocalPlaneYResolution = -1.0;
    EXIF_FocalPlaneResolutionUnit = -1;
    EXIF_ExposureIndex = -1.0;
    EXIF_SensingMethod = -1;
    EXIF_FileSource = -1;
    EXIF_SceneType = -1;
    EXIF_UserComment.clear();
    EXIF_UserCommentCode.clear();
    // The stream is emptied before the entries are loaded again, the same pair of calls
    // PrepareJpegMarkers uses to drop the maker note.
    EXIF_MakerNote.IFDStream().Clear();
    EXIF_MakerNote.LoadEntries();
    EXIF_XPTitle.clear();
    EXIF_XPComment.clear();
    EXIF_XPAuthor.clear();
    EXIF_XPKeywords.clear();
    EXIF_XPSubject.clear();
    EXIF_ExposureMode = EXIF_WhiteBalance = EXIF_SceneCaptureType = -1;
    EXIF_DigitalZoomRatio = -1.0;
    EXIF_GainControl = EXIF_Contrast = EXIF_Saturation = EXIF_Sharpness = -1;
    EXIF_SubjectDistanceRange = EXIF_SensitivityType = -1;
    EXIF_ImageUniqueID.clear();
    EXIF_CameraOwnerName.clear();
    EXIF_BodySerialNumber.clear();
    EXIF_LensMake.clear();
    EXIF_LensModel.clear();
    EXIF_LensSerialNumber.clear();
    EXIF_Gamma = -1.0;
}

// Drops the texts, profiles, annotations and markers that belong to one picture. DpiX, DpiY, the
// file name, the image indexes and settings such as quality and compression stay, so this is much
// narrower than ResetToDefaults.
void TIOParamsVals::ClearMetadata() {
    IPTC_Info.Clear();
    HasColorProfile = false;
    JPEG_SamplingH = 0;
    JPEG_SamplingV = 0;
    // The list must be emptied along with the EXIF fields: with EXIF_HasEXIFData false,
    // PrepareJpegMarkers leaves an EXIF marker already in the list where it is.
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

// Copies all the fields in one step and then puts right what a plain copy cannot do: a thumbnail
// of its own, the notices to the owner, and one common image index.
void TIOParamsVals::Assign(const TIOParamsVals& source) {
    if (&source == this)
        return;
    // The thumbnail is copied, or kept when the source has none.
    std::shared_ptr<TIEBitmap> ownThumbnail = EXIF_Bitmap;
    // Only the base class with the fields is assigned, so owner_ still points to this object's own
    // owner. For a moment EXIF_Bitmap shares the source's thumbnail, which the next lines undo.
    static_cast<TIOParamsFields&>(*this) = source;
    if (source.EXIF_Bitmap) {
        // A new bitmap is needed because assigning the pointer alone would leave both sets drawing
        // on one thumbnail.
        EXIF_Bitmap = std::make_shared<TIEBitmap>();
        EXIF_Bitmap->Assign(source.EXIF_Bitmap.get());
    } else {
        EXIF_Bitmap = ownThumbnail;
    }
    // The value is already copied; the setter is called for the owner's sake. It also writes the
    // EXIF resolution, so a source with DpiX 300 and EXIF_XResolution 72 gives 300 in both.
    SetDpiX(source.DpiX);
    SetDpiY(source.DpiY);
    // Each index setter sets all six: the last one, CUR, decides.
    SetImageIndex(source.TIFF_ImageIndex);
    SetImageIndex(source.GIF_ImageIndex);
    SetImageIndex(source.DCX_ImageIndex);
    SetImageIndex(source.ICO_ImageIndex);
    // A source with TIFF_ImageIndex 3 and CUR_ImageIndex 0 therefore ends with 0 in all six.
    SetImageIndex(source.CUR_ImageIndex);
}

// Takes over encoding settings field by field and leaves the rest, such as names, texts,
// resolution, indexes and the PS and PDF settings. A new field is copied by Assign without further
// work when it is in the base class, but is copied here only if a line is added.
void TIOParamsVals::AssignSaveOptions(const TIOParamsVals& s) {
    BitsPerSample = s.BitsPerSample;
    SamplesPerPixel = s.SamplesPerPixel;
    TIFF_Compression = s.TIFF_Compression;
    TIFF_PhotometInterpret = s.TIFF_PhotometInterpret;
    TIFF_PlanarConf = s.TIFF_PlanarConf;
    // The setter keeps the EXIF orientation equal to the TIFF one: a source value of 6 sets both
    // to 6.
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

// Both fields are written before the owner is told, so an owner that reads them during the call
// sees the new value. The value is not checked; 0 passes, and PrepareExifForSave then treats the
// EXIF resolution as missing.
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
    // The owner gets two calls, and during the first DpiY still has its old value.
    SetDpiX(value);
    SetDpiY(value);
}

namespace {
// Truncation toward zero, with out-of-range values held at the ends of the 32-bit range.
int32_t TruncToInt(double v) {
    // Only NaN differs from itself. It has to be caught here, as clamping would let it through and
    // converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    // The clamp must come before the cast, since a double outside the 32-bit range has no defined
    // conversion. 72.9 gives 72, -72.9 gives -72 and 3000000000 gives 2147483647.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
} // namespace

void TIOParamsVals::SetDpiXFloat(double x) {
    // The fraction is lost for EXIF_XResolution too, because SetDpiX writes both: 299.9 leaves 299
    // in each.
    SetDpiX(TruncToInt(x));
}
void TIOParamsVals::SetDpiYFloat(double y) {
    SetDpiY(TruncToInt(y));
}

// Sets the general index and those of the five formats together, so a reader finds the same number
// whichever it looks at. The value is not compared with ImageCount.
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

// Does the same as SetTiffOrientation, as the two fields hold one orientation. Any number is
// accepted; PrepareExifForSave replaces one outside 1 to 8 with 1 through this setter.
void TIOParamsVals::SetExifOrientation(int32_t value) {
    EXIF_Orientation = TIFF_Orientation = value;
}
void TIOParamsVals::SetTiffOrientation(int32_t value) {
    EXIF_Orientation = TIFF_Orientation = value;
}

void TIOParamsVals::SetExifISOSpeedRating(int index, int32_t value) {
    // There are two slots, 0 and 1. Other indexes are ignored here and read as 0 in the getter,
    // which is also the value of a slot after a reset.
    if (index >= 0 && index < 2)
        EXIF_ISOSpeedRatings[index] = value;
}

int32_t TIOParamsVals::GetExifISOSpeedRating(int index) const {
    return index >= 0 && index < 2 ? EXIF_ISOSpeedRatings[index] : 0;
}

// Asking for the profile creates an empty one, so code that only wants to know whether there is a
// profile should test InputICC itself. The reference ends when ResetToDefaults or ClearMetadata
// drops the object, or Assign copies from a set without one. The two getters below work alike.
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

// Builds the text from the registry's name and the extension in brackets, then adds a detail from
// the format's own fields. For a type that is not registered the first part stays empty, and the
// detail may still follow.
QString TIOParamsVals::GetFileTypeStr() const {
    QString text;
    if (const auto entry = FindFileFormatEntry(FileType)) {
        text = entry->FullName + QStringLiteral(" (") + GetFileExtension(FileType, 0).toUpper() +
               QStringLiteral(")");
    }
    const auto add = [&text](const char* suffix) { text += QLatin1String(suffix); };
    switch (FileType) {
    case ioTIFF: {
        static const char* const kTiff[] = {
            " Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
            " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
            " PackBits RLE", " ZIP",     " ZIP"};
        // The limit is the last index of the table and must move with it. Codes 9 and 10 both read
        // as ZIP, and a code above 10 adds nothing.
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
        // Code 0 has an empty entry, so it adds nothing, just like a code above 4.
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
        // The code is an index and not the version shown: 1 gives "ver.3" and 2 gives "OS/2 v.1".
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
