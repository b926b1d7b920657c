// TIOParamsVals: everything that describes one image as read or as to be written, apart from its
// pixels. Readers fill it, writers read it; single values can be read and written as text by
// their upper-case names, and the whole object (without its EXIF record) has a versioned byte
// form. Used by one thread at a time; the owning TImagoIO is told about DPI changes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "common/classes.h"
#include "imaging/container/iemetadata.h"
#include "imaging/container/iergb.h"
#include "imaging/io/giflzw.h"
#include "imaging/io/tiflzw.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;

// File type codes (stored in FileType).
enum TIOFileKind : int32_t {
    ioUnknown = 0,
    ioTIFF = 1,
    ioGIF = 2,
    ioJPEG = 3,
    ioPCX = 4,
    ioBMP = 5,
    ioICO = 6,
    ioCUR = 7,
    ioPNG = 8,
    ioWMF = 9,
    ioEMF = 10,
    ioTGA = 11,
    ioPXM = 12,
    ioJP2 = 13,
    ioJ2K = 14,
    ioAVI = 15,
    ioWBMP = 16,
    ioPS = 17,
    ioPDF = 18,
    ioDCX = 19,
    ioRAW = 20,
    ioWEBP = 38,
    ioHEIF = 39,
    ioQNT = 40,
    ioAVIF = 41,
    ioPlugins = 4096,
};

// The screen's logical DPI, which loads give an image that carries no resolution. The image view
// sets them when it starts; 96 until then.
inline std::atomic<int32_t> DefaultDpiX{96};
inline std::atomic<int32_t> DefaultDpiY{96};

// The LZW routines of the GIF and TIFF codecs. Pixel buffers hold one palette index per byte,
// rows top-down without padding. The TIFF routines work strip by strip: the caller keeps State
// (nullptr before the first call) and ends the strip with a call whose data is nullptr.
using TGifLzwDecodeProc = void (*)(TStream& stream, int32_t height, int32_t width, uint8_t* pixels,
                                   bool interlaced);
using TGifLzwEncodeProc = void (*)(TStream& stream, int32_t height, int32_t width,
                                   int32_t bitsPerPixel, const uint8_t* pixels, bool interlaced);
// Returns the next row of rowLength decoded bytes, or nullptr after an error or when finishing.
// dataLength bounds what the decoder may read of data.
using TTiffLzwDecodeProc = uint8_t* (*)(const uint8_t* data, int64_t dataLength, int32_t rowLength,
                                        void*& state);
using TTiffLzwEncodeProc = void (*)(const uint8_t* data, int32_t count, TMemoryStream& output,
                                    void*& state);

// The hooks, holding the built-in codecs until a caller replaces them.
inline TGifLzwDecodeProc GifLzwDecoder = GifLzwDecode;
inline TGifLzwEncodeProc GifLzwEncoder = GifLzwEncode;
inline TTiffLzwDecodeProc TiffLzwDecoder = TiffLzwDecode;
inline TTiffLzwEncodeProc TiffLzwEncoder = TiffLzwEncode;

// The part of the parameters that copies as plain values; TIOParamsVals adds the owner and the
// operations with side effects.
struct TIOParamsFields {
    int32_t BitsPerSample = 0;
    QString FileName;
    int32_t SamplesPerPixel = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t DpiX = 0;
    int32_t DpiY = 0;
    int32_t FileType = 0;
    int32_t ImageIndex = 0;
    int32_t ImageCount = 0;
    bool GetThumbnail = false;

    uint8_t TIFF_Compression = 0;
    int32_t TIFF_ImageIndex = 0;
    uint8_t TIFF_PhotometInterpret = 0;
    int32_t TIFF_PlanarConf = 0;
    int32_t TIFF_XPos = 0;
    int32_t TIFF_YPos = 0;
    QByteArray TIFF_DocumentName;
    QByteArray TIFF_ImageDescription;
    QByteArray TIFF_PageName;
    int32_t TIFF_PageNumber = 0;
    int32_t TIFF_PageCount = 0;
    int32_t TIFF_Orientation = 0;
    TTiffLzwDecodeProc TIFF_LZWDecompFunc = nullptr;
    TTiffLzwEncodeProc TIFF_LZWCompFunc = nullptr;
    bool TIFF_EnableAdjustOrientation = false;
    int32_t TIFF_JPEGQuality = 0;
    uint8_t TIFF_JPEGColorSpace = 0;
    int32_t TIFF_ZIPCompression = 0;
    int32_t TIFF_ImageCount = 0;
    int32_t TIFF_FillOrder = 0;

    int32_t DCX_ImageIndex = 0;

    QByteArray GIF_Version;
    int32_t GIF_ImageIndex = 0;
    int32_t GIF_XPos = 0;
    int32_t GIF_YPos = 0;
    int32_t GIF_DelayTime = 0;
    bool GIF_FlagTranspColor = false;
    TRGB GIF_TranspColor;
    bool GIF_Interlaced = false;
    int32_t GIF_WinWidth = 0;
    int32_t GIF_WinHeight = 0;
    TRGB GIF_Background;
    int32_t GIF_Ratio = 0;
    QList<QByteArray> GIF_Comments;
    uint8_t GIF_DisposalMethod = 0;
    TGifLzwDecodeProc GIF_LZWDecompFunc = nullptr;
    TGifLzwEncodeProc GIF_LZWCompFunc = nullptr;
    int32_t GIF_ImageCount = 0;

    uint8_t JPEG_ColorSpace = 0;
    int32_t JPEG_Quality = 0;
    uint8_t JPEG_DCTMethod = 0;
    uint8_t JPEG_CromaSubsampling = 0;
    int32_t JPEG_SamplingH = 0;
    int32_t JPEG_SamplingV = 0;
    bool JPEG_OptimalHuffman = false;
    int32_t JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    uint8_t JPEG_Scale = 0;
    TIEMarkerList JPEG_MarkerList;
    int32_t JPEG_ScaleUsed = 0;
    int32_t JPEG_OriginalWidth = 0;
    int32_t JPEG_OriginalHeight = 0;
    bool JPEG_EnableAdjustOrientation = false;
    bool JPEG_GetExifThumbnail = false;

    uint8_t J2000_ColorSpace = 0;
    double J2000_Rate = 0;
    uint8_t J2000_ScalableBy = 0;

    int32_t PCX_Version = 0;
    uint8_t PCX_Compression = 0;
    uint8_t BMP_Version = 0;
    uint8_t BMP_Compression = 0;

    int32_t ICO_ImageIndex = 0;
    TRGB ICO_Background;
    int32_t CUR_ImageIndex = 0;
    int32_t CUR_XHotSpot = 0;
    int32_t CUR_YHotSpot = 0;
    TRGB CUR_Background;

    bool PNG_Interlaced = false;
    TRGB PNG_Background;
    uint8_t PNG_Filter = 0;
    int32_t PNG_Compression = 0;
    QList<QByteArray> PNG_TextKeys;
    QList<QByteArray> PNG_TextValues;

    bool WEBP_Lossless = false;
    int32_t WEBP_Quality = 0;
    bool WEBP_SharpYUV = false;

    int32_t TGA_XPos = 0;
    int32_t TGA_YPos = 0;
    bool TGA_Compressed = false;
    QByteArray TGA_Descriptor;
    QByteArray TGA_Author;
    double TGA_Date = 0; // days since 30 December 1899
    QByteArray TGA_ImageName;
    TRGB TGA_Background;
    double TGA_AspectRatio = 0;
    double TGA_Gamma = 0;
    bool TGA_GrayLevel = false;

    TIEIPTCInfoList IPTC_Info;
    QList<QByteArray> PXM_Comments;

    // The EXIF record.
    bool EXIF_HasEXIFData = false;
    std::shared_ptr<TIEBitmap> EXIF_Bitmap; // the EXIF thumbnail, or none
    QByteArray EXIF_ImageDescription;
    QByteArray EXIF_GPSVersionID;
    QByteArray EXIF_GPSLatitudeRef;
    double EXIF_GPSLatitudeDegrees = 0;
    double EXIF_GPSLatitudeMinutes = 0;
    double EXIF_GPSLatitudeSeconds = 0;
    QByteArray EXIF_GPSLongitudeRef;
    double EXIF_GPSLongitudeDegrees = 0;
    double EXIF_GPSLongitudeMinutes = 0;
    double EXIF_GPSLongitudeSeconds = 0;
    QByteArray EXIF_GPSAltitudeRef;
    double EXIF_GPSAltitude = 0;
    double EXIF_GPSTimeStampHour = 0;
    double EXIF_GPSTimeStampMinute = 0;
    double EXIF_GPSTimeStampSecond = 0;
    QByteArray EXIF_GPSSatellites;
    QByteArray EXIF_GPSStatus;
    QByteArray EXIF_GPSMeasureMode;
    double EXIF_GPSDOP = 0;
    QByteArray EXIF_GPSSpeedRef;
    double EXIF_GPSSpeed = 0;
    QByteArray EXIF_GPSTrackRef;
    double EXIF_GPSTrack = 0;
    QByteArray EXIF_GPSImgDirectionRef;
    double EXIF_GPSImgDirection = 0;
    QByteArray EXIF_GPSMapDatum;
    QByteArray EXIF_GPSDestLatitudeRef;
    double EXIF_GPSDestLatitudeDegrees = 0;
    double EXIF_GPSDestLatitudeMinutes = 0;
    double EXIF_GPSDestLatitudeSeconds = 0;
    QByteArray EXIF_GPSDestLongitudeRef;
    double EXIF_GPSDestLongitudeDegrees = 0;
    double EXIF_GPSDestLongitudeMinutes = 0;
    double EXIF_GPSDestLongitudeSeconds = 0;
    QByteArray EXIF_GPSDestBearingRef;
    double EXIF_GPSDestBearing = 0;
    QByteArray EXIF_GPSDestDistanceRef;
    double EXIF_GPSDestDistance = 0;
    QByteArray EXIF_GPSDateStamp;
    int32_t EXIF_FocalLengthIn35mmFilm = 0;
    QByteArray EXIF_Make;
    QByteArray EXIF_Model;
    int32_t EXIF_Orientation = 0;
    double EXIF_XResolution = 0;
    double EXIF_YResolution = 0;
    int32_t EXIF_ResolutionUnit = 0;
    QByteArray EXIF_Software;
    QByteArray EXIF_Artist;
    QByteArray EXIF_DateTime;
    std::array<double, 2> EXIF_WhitePoint{};
    std::array<double, 6> EXIF_PrimaryChromaticities{};
    std::array<double, 3> EXIF_YCbCrCoefficients{};
    int32_t EXIF_YCbCrPositioning = 0;
    std::array<double, 6> EXIF_ReferenceBlackWhite{};
    QByteArray EXIF_Copyright;
    double EXIF_ExposureTime = 0;
    double EXIF_FNumber = 0;
    int32_t EXIF_ExposureProgram = 0;
    std::array<int32_t, 2> EXIF_ISOSpeedRatings{};
    QByteArray EXIF_ExifVersion;
    QByteArray EXIF_DateTimeOriginal;
    QByteArray EXIF_DateTimeDigitized;
    double EXIF_CompressedBitsPerPixel = 0;
    double EXIF_ShutterSpeedValue = 0;
    double EXIF_ApertureValue = 0;
    double EXIF_BrightnessValue = 0;
    double EXIF_ExposureBiasValue = 0;
    double EXIF_MaxApertureValue = 0;
    double EXIF_SubjectDistance = 0;
    int32_t EXIF_MeteringMode = 0;
    int32_t EXIF_LightSource = 0;
    int32_t EXIF_Flash = 0;
    double EXIF_FocalLength = 0;
    QByteArray EXIF_SubsecTime;
    QByteArray EXIF_SubsecTimeOriginal;
    QByteArray EXIF_SubsecTimeDigitized;
    QByteArray EXIF_FlashPixVersion;
    int32_t EXIF_ColorSpace = 0;
    int32_t EXIF_ExifImageWidth = 0;
    int32_t EXIF_ExifImageHeight = 0;
    QByteArray EXIF_RelatedSoundFile;
    double EXIF_FocalPlaneXResolution = 0;
    double EXIF_FocalPlaneYResolution = 0;
    int32_t EXIF_FocalPlaneResolutionUnit = 0;
    double EXIF_ExposureIndex = 0;
    int32_t EXIF_SensingMethod = 0;
    int32_t EXIF_FileSource = 0;
    int32_t EXIF_SceneType = 0;
    QString EXIF_UserComment;
    QByteArray EXIF_UserCommentCode;
    TIETagsHandler EXIF_MakerNote;
    QString EXIF_XPTitle;
    QString EXIF_XPComment;
    QString EXIF_XPAuthor;
    QString EXIF_XPKeywords;
    QString EXIF_XPSubject;
    int32_t EXIF_ExposureMode = 0;
    int32_t EXIF_WhiteBalance = 0;
    int32_t EXIF_SceneCaptureType = 0;
    double EXIF_DigitalZoomRatio = 0;
    int32_t EXIF_GainControl = 0;
    int32_t EXIF_Contrast = 0;
    int32_t EXIF_Saturation = 0;
    int32_t EXIF_Sharpness = 0;
    int32_t EXIF_SubjectDistanceRange = 0;
    int32_t EXIF_SensitivityType = 0;
    QByteArray EXIF_ImageUniqueID;
    QByteArray EXIF_CameraOwnerName;
    QByteArray EXIF_BodySerialNumber;
    QByteArray EXIF_LensMake;
    QByteArray EXIF_LensModel;
    QByteArray EXIF_LensSerialNumber;
    double EXIF_Gamma = 0;

    int32_t AVI_FrameCount = 0;
    int32_t AVI_FrameDelayTime = 0;
    int32_t MEDIAFILE_FrameCount = 0;
    int32_t MEDIAFILE_FrameDelayTime = 0;

    int32_t PS_PaperWidth = 0;
    int32_t PS_PaperHeight = 0;
    uint8_t PS_Compression = 0;
    QByteArray PS_Title;

    int32_t PDF_PaperWidth = 0;
    int32_t PDF_PaperHeight = 0;
    uint8_t PDF_Compression = 0;
    QByteArray PDF_Title;
    QByteArray PDF_Author;
    QByteArray PDF_Subject;
    QByteArray PDF_Keywords;
    QByteArray PDF_Creator;
    QByteArray PDF_Producer;
    bool PDF_Tolvex_AdvancedOptions = false;
    int32_t PDF_Tolvex_Quality = 0;
    bool PDF_Tolvex_Gray = false;
    int32_t PDF_Tolvex_PageSize = 0;
    bool PDF_Tolvex_PageCentered = false;
    int32_t PDF_Tolvex_Top = 0;
    int32_t PDF_Tolvex_Bottom = 0;
    int32_t PDF_Tolvex_Left = 0;
    int32_t PDF_Tolvex_Right = 0;
    bool PDF_Tolvex_Landscape = false;
    bool PDF_Tolvex_ShowPageN = false;
    bool PDF_Tolvex_ShowDate = false;
    bool PDF_Tolvex_ShowTime = false;

    bool RAW_HalfSize = false;
    double RAW_Gamma = 0;
    double RAW_Bright = 0;
    double RAW_RedScale = 0;
    double RAW_BlueScale = 0;
    bool RAW_QuickInterpolate = false;
    bool RAW_UseAutoWB = false;
    bool RAW_UseCameraWB = false;
    bool RAW_FourColorRGB = false;
    QByteArray RAW_Camera;
    bool RAW_GetExifThumbnail = false;
    bool RAW_AutoAdjustColors = false;

    std::array<bool, 2> ReservedFlags{};
    std::array<int32_t, 2> ReservedInts{};

    QByteArray XMP_Info;

    // Reader switches.
    bool SkipMetadata = false;
    bool LoadExif = false;
    bool ConvertProfileInReader = false;
    bool ConvertProfileSecond = false;
    bool DecodeFullSize = false;
    bool HasColorProfile = false;
    TStream* PreviewStream = nullptr; // not owned
    bool NativePixelFormat = false;

    std::vector<TRGB> ColorMap; // the palette; its size is "COLORMAPCOUNT"

    struct IcoSize {
        int32_t Width = 0;
        int32_t Height = 0;
        bool operator==(const IcoSize&) const = default;
    };
    std::array<IcoSize, 16> ICO_Sizes{};
    std::array<int32_t, 16> ICO_BitCounts{};

    std::optional<TIEICC> InputICC;  // created on first use by GetInputICC
    std::optional<TIEICC> OutputICC; // created on first use by GetOutputICC

    bool LargeImageReduced = false;
};

// What parameters tell the component that owns them (TImagoIO): its attached view follows the
// image's DPI.
class TIOParamsOwner {
public:
    virtual void ParamsDpiXChanged(int32_t value) = 0;
    virtual void ParamsDpiYChanged(int32_t value) = 0;

protected:
    ~TIOParamsOwner() = default;
};

class TIOParamsVals : public TIOParamsFields {
public:
    // owner may be nullptr.
    explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    TIOParamsOwner* Owner() const { return owner_; }

    void ResetToDefaults();
    void ResetEXIF();
    // Clears what a load fills (metadata, texts, profiles); size, DPI and options stay.
    void ClearMetadata();
    void Assign(const TIOParamsVals& source);
    // Only what a writer uses to compress.
    void AssignSaveOptions(const TIOParamsVals& source);

    void SetDpiX(int32_t value);
    void SetDpiY(int32_t value);
    void SetDpi(int32_t value);
    void SetDpiXFloat(double x);
    void SetDpiYFloat(double y);
    void SetImageIndex(int32_t value);
    void SetImageCount(int32_t value);
    void SetGetThumbnail(bool value);
    void SetExifOrientation(int32_t value);
    void SetTiffOrientation(int32_t value);
    void SetExifISOSpeedRating(int index, int32_t value);
    int32_t GetExifISOSpeedRating(int index) const;

    int ColorMapCount() const { return static_cast<int>(ColorMap.size()); }

    TIEICC& GetInputICC();
    TIEICC& GetOutputICC();

    QString GetFileTypeStr() const;

    // Access by upper-case name (letter case ignored); unknown names read "INVALID PROPERTY".
    QString GetProperty(const QString& name) const;
    void SetProperty(const QString& name, const QString& value);
    // Every name that GetProperty knows except the "COLORMAPITEM" family, in declaration order.
    static QStringList PropertyNames();

    // The byte form (without the EXIF record). Reading accepts every version up to the one
    // written; counts and lengths are checked against the stream and a short or damaged stream
    // raises EReadError, leaving every field as it was.
    void WriteToStream(TStream& stream);
    void ReadFromStream(TStream& stream);

    static constexpr int32_t StreamVersion = 26;

private:
    void ReadFieldsFromStream(TStream& stream);

    TIOParamsOwner* owner_;
};

// The text the by-name reader gives for a name it does not know.
inline const char* const kInvalidProperty = "INVALID PROPERTY";

} // namespace orbipix
