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
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include "common/classes.h"
#include "imaging/codecs/lzw/giflzw.h"
#include "imaging/codecs/lzw/tiflzw.h"
#include "imaging/container/ieimagingannot.h"
#include "imaging/container/iemetadata.h"
#include "imaging/container/iergb.h"

namespace orbipix {

// A forward declaration is enough here because the thumbnail field is a shared_ptr, which can be
// declared, copied and destroyed with an incomplete type. Code that creates or uses the bitmap
// needs the full class, which imagoio_params.cpp gets from ieutils.h.
class TIEBitmap;
class TIOParamsVals;

// File type codes (stored in FileType).
enum TIOFileKind : int32_t {
    // The default of FileType, and what DetectStreamFormat returns when no probe matches or when
    // reading the stream throws.
    ioUnknown = 0,
    // The numbers are part of the byte form, where FileType is stored, so an existing code must
    // keep its value: after a renumbering, older streams would name another format. Detection
    // tries the camera formats before this one, because most of those files are TIFF structures
    // too.
    ioTIFF = 1,
    // Recognised by the three letters "GIF" in a stream of more than 13 bytes; the version digits
    // after them are not looked at by the detection.
    ioGIF = 2,
    // Besides the writers' own "JFIF" stream header, detection accepts FF D8 FF at any offset from
    // 0 to 149, so a JPEG with some bytes ahead of it is still found. That search is loose, which
    // is why it runs after the stronger signatures.
    ioJPEG = 3,
    // Reached in three ways: the stream headers "PCX2" and "PCX", each with its zero byte, or a
    // plain file whose first byte is 0x0A and whose second is at most 5, in a stream of more than
    // 128 bytes.
    ioPCX = 4,
    ioBMP = 5,
    // Has no real signature, so it is probed only when the extension hint is empty, one of the
    // four common ones (.JPG, .JPEG, .PNG, .BMP) or an icon's own. In strict mode FindFileFormat
    // lets the extension choose between icon and cursor: icon content in a file named .CUR gives
    // ioCUR.
    ioICO = 6,
    ioCUR = 7,
    // The probe must be able to read eight bytes but compares only the first four of them.
    ioPNG = 8,
    // The metafile header may stand at the start or 22 bytes in, behind a placeable header; the
    // probe looks at the key in the first four bytes to know which.
    ioWMF = 9,
    ioEMF = 10,
    // Detected by plausible header fields alone: a known image type and depth, a colour map type
    // of 0 or 1, and sides that are not zero. Other data can meet these by chance, so the test
    // depends on the extension hint and comes after icons and cursors.
    ioTGA = 11,
    // A hint of ".PPM" gives this code without a look at the content; the other extensions of the
    // format must also pass its probe.
    ioPXM = 12,
    // The boxed form, told by its 12-byte signature box. The bare codestream has a code of its
    // own, ioJ2K, and GetFileTypeStr describes both by J2000_ColorSpace.
    ioJP2 = 13,
    ioJ2K = 14,
    // A WebP file begins with "RIFF" as well, so the probe also compares bytes 8 to 11 with "AVI
    // ".
    ioAVI = 15,
    ioWBMP = 16,
    ioPS = 17,
    ioPDF = 18,
    // Its probe walks the page offset list, which needs at least one entry before the closing 0,
    // and rejects an offset at or past the end of the stream.
    ioDCX = 19,
    // One code for the RAW formats of all cameras. GetFileTypeStr therefore shows the file's own
    // extension when it is a known camera one, and adds the text of RAW_Camera.
    ioRAW = 20,
    ioPSD = 21, // layered documents, read only
    // Found through its registry row and not by a fixed test in DetectStreamFormat: rows known by
    // extension that also have a content probe are tried in turn, whatever the file is called.
    ioWEBP = 38,
    ioHEIF = 39,
    ioQNT = 40,
    ioAVIF = 41,
    // Far above the built-in codes, and too large for the single byte that held FileType in the
    // byte form before version 2.
    ioPlugins = 4096,
};

// The screen's logical DPI, which loads give an image that carries no resolution. The image view
// sets them when it starts; 96 until then.
inline std::atomic<int32_t> DefaultDpiX{96};
// Atomic, so one thread may set it while another resets parameters. The two values are still
// separate: a reset that falls between two updates can take the new X with the old Y.
// ResetToDefaults reads them only for parameters that have an owner.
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
// Parameters copy this pointer into GIF_LZWCompFunc when they are built or reset. Replacing the
// hook later does not reach objects that already exist until their next ResetToDefaults.
inline TGifLzwEncodeProc GifLzwEncoder = GifLzwEncode;
// A plain pointer without synchronisation, unlike the DPI defaults above: replace it before other
// threads start to create or reset parameters.
inline TTiffLzwDecodeProc TiffLzwDecoder = TiffLzwDecode;
inline TTiffLzwEncodeProc TiffLzwEncoder = TiffLzwEncode;

// Colours and dates of the parameters' defaults.
inline constexpr TRGB kParamBlack{0, 0, 0};
// The colours have names because they stand in the field table: the preprocessor splits macro
// arguments at commas inside braces, so TRGB{255, 255, 255} written in a row would count as three
// arguments.
inline constexpr TRGB kParamWhite{255, 255, 255};
// Today as a date-time without time of day: days since 30 December 1899.
inline double TodayInDays() {
    // Counts whole days from the local date, so 1 January 1900 would give 2.0. As the default of
    // TGA_Date it is called whenever parameters are built or reset, and a program that runs past
    // midnight gets the new day.
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}
// Gives an array with the same value in every element. A braced default would not do:
// TDoubles2{-1.0} holds -1.0 and then 0.0, and 0.0 could pass for a real value where -1.0 marks
// none. The array type must be named in the call, because it cannot be deduced from value_type.
template <class Array>
Array Filled(typename Array::value_type value) {
    // The elements are indeterminate for plain numbers until the fill on the next line, so nothing
    // may read the array in between.
    Array array;
    array.fill(value);
    return array;
}

// Every field of the parameters, one row each, in the order of the by-name list (GetProperty's
// names, and so the lines of the tool's "info"):
//   F(type, name, default, reset, stream, text, "NAME")
// - reset: R set to the default by ResetToDefaults; E by ResetEXIF (and so by ResetToDefaults);
//   K only starts at the default; M the EXIF maker note, whose directory ResetEXIF empties.
// - stream: the field's place in the byte form, At(position, version that added it). Its
//   forms for old versions: FileTypeAt, one byte before version 2; ZeroInV0At(position, bytes),
//   in version 0 zero after skipping the bytes that stood there. NoStream: not in the byte form.
// - text: the field's text form by name (imagoio_params_names.cpp) and the name; NoText, nullptr
//   for none.
// P(form, "NAME") rows are names without a field of their own.
// Notes on single fields: FileType holds a TIOFileKind; ColorMap is the palette, its size
// "COLORMAPCOUNT"; TGA_Date counts days since 30 December 1899; EXIF_Bitmap is the EXIF
// thumbnail, or none; EXIF_Rating is -1 for none; InputICC, OutputICC and ImagingAnnot are
// created on first use by GetInputICC, GetOutputICC and GetImagingAnnot; PreviewStream is not
// owned; the LZW hooks start as the current global ones; ReadIncomplete is set by a reader whose
// data ended before the picture did (the rows it read are kept, the others blank).
// clang-format off
#define ORBIPIX_IO_PARAMS(F, P) \
    F(QString, FileName, QString(), R, At(0, 0), WideRO, "FILENAME") \
    P(FileTypeStr, "FILETYPESTR") \
    F(int32_t, FileType, ioUnknown, R, FileTypeAt(1), IntRO, "FILETYPE") \
    F(bool, ReadIncomplete, false, R, NoStream, NoText, nullptr) \
    F(int32_t, BitsPerSample, 8, R, At(2, 0), Int(8), "BITSPERSAMPLE") \
    F(int32_t, SamplesPerPixel, 3, R, At(3, 0), Int(8), "SAMPLESPERPIXEL") \
    F(int32_t, Width, 0, K, At(4, 0), Int(1), "WIDTH") \
    F(int32_t, Height, 0, K, At(5, 0), Int(1), "HEIGHT") \
    F(int32_t, DpiX, 0, K, At(6, 0), Setter(&TIOParamsVals::SetDpiX, 1), "DPIX") \
    F(int32_t, DpiY, 0, K, At(7, 0), Setter(&TIOParamsVals::SetDpiY, 1), "DPIY") \
    P(ColorMapCount, "COLORMAPCOUNT") \
    F(TPalette, ColorMap, TPalette(), R, At(8, 0), NoText, nullptr) \
    F(uint8_t, TIFF_Compression, 5, R, At(12, 0), Byte(), "TIFF_COMPRESSION") \
    F(int32_t, TIFF_ImageIndex, 0, R, At(13, 0), ImageIndex, "TIFF_IMAGEINDEX") \
    F(int32_t, TIFF_ImageCount, 0, R, At(23, 4), IntRO, "TIFF_IMAGECOUNT") \
    F(int32_t, TIFF_JPEGQuality, 90, R, At(25, 10), Int(), "TIFF_JPEGQUALITY") \
    F(int32_t, TIFF_ZIPCompression, 1, R, At(27, 16), Int(), "TIFF_ZIPCOMPRESSION") \
    F(uint8_t, TIFF_PhotometInterpret, 2, R, At(14, 0), Byte(), "TIFF_PHOTOMETINTEPRET") \
    F(int32_t, TIFF_PlanarConf, 1, R, At(15, 0), Int(), "TIFF_PLANARCONF") \
    F(int32_t, TIFF_XPos, 0, R, At(16, 0), Int(), "TIFF_XPOS") \
    F(int32_t, TIFF_YPos, 0, R, At(17, 0), Int(), "TIFF_YPOS") \
    F(QByteArray, TIFF_DocumentName, QByteArray(), R, At(18, 0), Narrow, "TIFF_DOCUMENTNAME") \
    F(QByteArray, TIFF_ImageDescription, QByteArray(), R, At(19, 0), Narrow, "TIFF_IMAGEDESCRIPTION") \
    F(QByteArray, TIFF_PageName, QByteArray(), R, At(20, 0), Narrow, "TIFF_PAGENAME") \
    F(int32_t, TIFF_PageNumber, 0, R, At(21, 0), Int(), "TIFF_PAGENUMBER") \
    F(int32_t, TIFF_PageCount, 0, R, At(22, 0), Int(), "TIFF_PAGECOUNT") \
    F(uint8_t, TIFF_JPEGColorSpace, 2, R, At(26, 16), Byte(), "TIFF_JPEGCOLORSPACE") \
    F(int32_t, TIFF_FillOrder, 1, R, At(28, 26), Int(1), "TIFF_FILLORDER") \
    F(int32_t, TIFF_Orientation, 1, R, At(24, 6), NoText, nullptr) \
    F(TTiffLzwDecodeProc, TIFF_LZWDecompFunc, TiffLzwDecoder, R, NoStream, NoText, nullptr) \
    F(TTiffLzwEncodeProc, TIFF_LZWCompFunc, TiffLzwEncoder, R, NoStream, NoText, nullptr) \
    F(bool, TIFF_EnableAdjustOrientation, false, R, NoStream, NoText, nullptr) \
    F(int32_t, DCX_ImageIndex, 0, R, At(124, 18), ImageIndex, "DCX_IMAGEINDEX") \
    F(QByteArray, GIF_Version, QByteArray("GIF89a"), R, At(29, 0), Narrow, "GIF_VERSION") \
    F(int32_t, GIF_ImageIndex, 0, R, At(30, 0), ImageIndex, "GIF_IMAGEINDEX") \
    F(int32_t, GIF_ImageCount, 0, R, At(41, 4), IntRO, "GIF_IMAGECOUNT") \
    F(int32_t, GIF_XPos, 0, R, At(31, 0), Int(), "GIF_XPOS") \
    F(int32_t, GIF_YPos, 0, R, At(32, 0), Int(), "GIF_YPOS") \
    F(int32_t, GIF_DelayTime, 0, R, At(33, 0), Int(), "GIF_DELAYTIME") \
    F(bool, GIF_FlagTranspColor, false, R, At(34, 0), BoolNum, "GIF_TRANSPARENT") \
    F(TRGB, GIF_TranspColor, kParamBlack, R, At(35, 0), Color, "GIF_TRANSPCOLOR") \
    F(bool, GIF_Interlaced, false, R, At(36, 0), BoolNum, "GIF_INTERLACED") \
    F(int32_t, GIF_WinWidth, 0, R, At(37, 0), Int(), "GIF_WINWIDTH") \
    F(int32_t, GIF_WinHeight, 0, R, At(38, 0), Int(), "GIF_WINHEIGHT") \
    F(TRGB, GIF_Background, kParamBlack, R, At(39, 0), Color, "GIF_BACKGROUND") \
    F(int32_t, GIF_Ratio, 0, R, At(40, 0), Int(), "GIF_RATIO") \
    F(TTextList, GIF_Comments, TTextList(), R, At(42, 9), NoText, nullptr) \
    F(uint8_t, GIF_DisposalMethod, 0, R, At(43, 12), NoText, nullptr) \
    F(TGifLzwDecodeProc, GIF_LZWDecompFunc, GifLzwDecoder, R, NoStream, NoText, nullptr) \
    F(TGifLzwEncodeProc, GIF_LZWCompFunc, GifLzwEncoder, R, NoStream, NoText, nullptr) \
    F(uint8_t, JPEG_ColorSpace, 2, R, At(44, 0), Byte(), "JPEG_COLORSPACE") \
    F(int32_t, JPEG_Quality, 90, R, At(45, 0), Int(), "JPEG_QUALITY") \
    F(uint8_t, JPEG_DCTMethod, 0, R, At(46, 0), Byte(), "JPEG_DCTMETHOD") \
    F(uint8_t, JPEG_CromaSubsampling, 2, R, At(47, 0), Byte(1), "JPEG_CROMASUBSAMPLING") \
    F(int32_t, JPEG_SamplingH, 0, R, At(48, 0), Int(), "JPEG_SamplingH") \
    F(int32_t, JPEG_SamplingV, 0, R, At(49, 0), Int(), "JPEG_SamplingV") \
    F(bool, JPEG_OptimalHuffman, true, R, At(50, 0), BoolNum, "JPEG_OPTIMALHUFFMAN") \
    F(int32_t, JPEG_Smooth, 0, R, At(51, 0), Int(), "JPEG_SMOOTH") \
    F(bool, JPEG_Progressive, false, R, At(52, 0), BoolNum, "JPEG_PROGRESSIVE") \
    F(uint8_t, JPEG_Scale, 1, R, At(53, 1), Byte(), "JPEG_SCALE") \
    F(bool, JPEG_EnableAdjustOrientation, false, R, At(57, 20), Bool, "JPEG_ENABLEADJUSTORIENTATION") \
    F(bool, JPEG_GetExifThumbnail, false, R, At(58, 20), Thumbnail, "JPEG_GETEXIFTHUMBNAIL") \
    F(TIEMarkerList, JPEG_MarkerList, TIEMarkerList(), R, At(54, 4), NoText, nullptr) \
    F(int32_t, JPEG_ScaleUsed, 1, R, NoStream, NoText, nullptr) \
    F(int32_t, JPEG_OriginalWidth, 0, R, At(55, 7), NoText, nullptr) \
    F(int32_t, JPEG_OriginalHeight, 0, R, At(56, 7), NoText, nullptr) \
    F(int32_t, PCX_Version, 5, R, At(62, 0), Int(), "PCX_VERSION") \
    F(uint8_t, PCX_Compression, 1, R, At(63, 0), Byte(), "PCX_COMPRESSION") \
    F(uint8_t, BMP_Version, 1, R, At(64, 0), Byte(), "BMP_VERSION") \
    F(uint8_t, BMP_Compression, 0, R, At(65, 0), Byte(), "BMP_COMPRESSION") \
    F(int32_t, ICO_ImageIndex, 0, R, ZeroInV0At(66, 8), ImageIndex, "ICO_IMAGEINDEX") \
    F(TRGB, ICO_Background, kParamWhite, R, At(67, 3), Color, "ICO_BACKGROUND") \
    F(TIcoSizes, ICO_Sizes, DefaultIcoSizes(), R, At(68, 11), NoText, nullptr) \
    F(TIcoBitCounts, ICO_BitCounts, TIcoBitCounts{8}, R, At(69, 11), NoText, nullptr) \
    F(int32_t, CUR_ImageIndex, 0, R, ZeroInV0At(70, 8), ImageIndex, "CUR_IMAGEINDEX") \
    F(int32_t, CUR_XHotSpot, 0, R, ZeroInV0At(71, 0), Int(), "CUR_XHOTSPOT") \
    F(int32_t, CUR_YHotSpot, 0, R, ZeroInV0At(72, 0), Int(), "CUR_YHOTSPOT") \
    F(TRGB, CUR_Background, kParamWhite, R, At(73, 3), Color, "CUR_BACKGROUND") \
    F(bool, PNG_Interlaced, false, R, At(74, 0), BoolNum, "PNG_INTERLACED") \
    F(TRGB, PNG_Background, kParamBlack, R, At(75, 0), Color, "PNG_BACKGROUND") \
    F(uint8_t, PNG_Filter, 0, R, At(76, 0), Byte(), "PNG_FILTER") \
    F(int32_t, PNG_Compression, 9, R, At(77, 0), Int(1), "PNG_COMPRESSION") \
    F(TTextList, PNG_TextKeys, TTextList(), R, At(78, 23), NoText, nullptr) \
    F(TTextList, PNG_TextValues, TTextList(), R, At(79, 23), NoText, nullptr) \
    F(bool, WEBP_Lossless, false, R, At(80, 0), BoolOne, "WEBP_LOSSLESS") \
    F(int32_t, WEBP_Quality, 90, R, At(81, 0), Int(100), "WEBP_QUALITY") \
    F(bool, WEBP_SharpYUV, true, R, At(82, 0), BoolOne, "WEBP_SHARPYUV") \
    F(int32_t, TGA_XPos, 0, R, At(83, 3), Int(), "TGA_XPOS") \
    F(int32_t, TGA_YPos, 0, R, At(84, 3), Int(), "TGA_YPOS") \
    F(bool, TGA_Compressed, true, R, At(85, 3), BoolNum, "TGA_COMPRESSED") \
    F(QByteArray, TGA_Descriptor, QByteArray(), R, At(86, 3), Narrow, "TGA_DESCRIPTOR") \
    F(QByteArray, TGA_Author, QByteArray(), R, At(87, 3), Narrow, "TGA_AUTHOR") \
    F(double, TGA_Date, TodayInDays(), R, At(88, 3), Date, "TGA_DATE") \
    F(QByteArray, TGA_ImageName, QByteArray(), R, At(89, 3), Narrow, "TGA_IMAGENAME") \
    F(TRGB, TGA_Background, kParamBlack, R, At(90, 3), Color, "TGA_BACKGROUND") \
    F(double, TGA_AspectRatio, 1.0, R, At(91, 3), Double, "TGA_ASPECTRATIO") \
    F(double, TGA_Gamma, 2.2, R, At(92, 3), Double, "TGA_GAMMA") \
    F(bool, TGA_GrayLevel, false, R, At(93, 3), BoolNum, "TGA_GRAYLEVEL") \
    F(uint8_t, J2000_ColorSpace, 1, R, At(59, 8), Byte(), "J2000_COLORSPACE") \
    F(double, J2000_Rate, 1.0, R, At(60, 8), Double, "J2000_RATE") \
    F(uint8_t, J2000_ScalableBy, 0, R, At(61, 8), Byte(), "J2000_SCALABLEBY") \
    F(TIEIPTCInfoList, IPTC_Info, TIEIPTCInfoList(), R, At(94, 4), NoText, nullptr) \
    F(TTextList, PXM_Comments, TTextList(), R, At(95, 5), NoText, nullptr) \
    F(int32_t, AVI_FrameCount, 0, R, At(96, 6), NoText, nullptr) \
    F(int32_t, AVI_FrameDelayTime, 0, R, At(97, 6), NoText, nullptr) \
    F(int32_t, PS_PaperWidth, 595, R, At(98, 14), Int(595), "PS_PAPERWIDTH") \
    F(int32_t, PS_PaperHeight, 842, R, At(99, 14), Int(842), "PS_PAPERHEIGHT") \
    F(uint8_t, PS_Compression, 1, R, At(100, 14), Byte(), "PS_COMPRESSION") \
    F(QByteArray, PS_Title, QByteArray("No Title"), R, At(101, 14), Narrow, "PS_TITLE") \
    F(int32_t, PDF_PaperWidth, 595, R, At(102, 14), Int(595), "PDF_PAPERWIDTH") \
    F(int32_t, PDF_PaperHeight, 842, R, At(103, 14), Int(842), "PDF_PAPERHEIGHT") \
    F(uint8_t, PDF_Compression, 2, R, At(104, 14), Byte(), "PDF_COMPRESSION") \
    F(QByteArray, PDF_Title, QByteArray(), R, At(105, 15), Narrow, "PDF_TITLE") \
    F(QByteArray, PDF_Author, QByteArray(), R, At(106, 15), Narrow, "PDF_AUTHOR") \
    F(QByteArray, PDF_Subject, QByteArray(), R, At(107, 15), Narrow, "PDF_SUBJECT") \
    F(QByteArray, PDF_Keywords, QByteArray(), R, At(108, 15), Narrow, "PDF_KEYWORDS") \
    F(QByteArray, PDF_Creator, QByteArray(), R, At(109, 15), Narrow, "PDF_CREATOR") \
    F(QByteArray, PDF_Producer, QByteArray(), R, At(110, 15), Narrow, "PDF_PRODUCER") \
    F(bool, PDF_Tolvex_AdvancedOptions, false, R, At(111, 15), Bool, "PDF_TOLVEX_ADVANCEDOPTIONS") \
    F(int32_t, PDF_Tolvex_Quality, 0, R, At(112, 15), Int(), "PDF_TOLVEX_QUALITY") \
    F(bool, PDF_Tolvex_Gray, false, R, At(113, 15), Bool, "PDF_TOLVEX_GRAY") \
    F(int32_t, PDF_Tolvex_PageSize, 2, R, At(114, 15), Int(2), "PDF_TOLVEX_PAGESIZE") \
    F(bool, PDF_Tolvex_PageCentered, true, R, At(115, 15), Bool, "PDF_TOLVEX_PAGECENTERED") \
    F(int32_t, PDF_Tolvex_Top, 300, R, At(116, 15), Int(300), "PDF_TOLVEX_TOP") \
    F(int32_t, PDF_Tolvex_Bottom, 300, R, At(117, 15), Int(300), "PDF_TOLVEX_BOTTOM") \
    F(int32_t, PDF_Tolvex_Left, 300, R, At(118, 15), Int(300), "PDF_TOLVEX_LEFT") \
    F(int32_t, PDF_Tolvex_Right, 300, R, At(119, 15), Int(300), "PDF_TOLVEX_RIGHT") \
    F(bool, PDF_Tolvex_Landscape, true, R, At(120, 15), Bool, "PDF_Tolvex_Landscape") \
    F(bool, PDF_Tolvex_ShowPageN, false, R, At(121, 15), Bool, "PDF_TOLVEX_SHOWPAGEN") \
    F(bool, PDF_Tolvex_ShowDate, false, R, At(122, 15), Bool, "PDF_TOLVEX_SHOWDATE") \
    F(bool, PDF_Tolvex_ShowTime, false, R, At(123, 15), Bool, "PDF_TOLVEX_SHOWTIME") \
    F(bool, EXIF_HasEXIFData, false, E, NoStream, Bool, "EXIF_HASEXIF") \
    F(std::shared_ptr<TIEBitmap>, EXIF_Bitmap, nullptr, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_ImageDescription, QByteArray(), E, NoStream, Narrow, "EXIF_IMAGEDESCRIPTION") \
    F(QByteArray, EXIF_GPSVersionID, QByteArray(), E, NoStream, Narrow, "EXIF_GPSVersionID") \
    F(QByteArray, EXIF_GPSLatitudeRef, QByteArray(), E, NoStream, Narrow, "EXIF_GPSLatitudeRef") \
    F(double, EXIF_GPSLatitudeDegrees, 0.0, E, NoStream, Double, "EXIF_GPSLatitudeDegrees") \
    F(double, EXIF_GPSLatitudeMinutes, 0.0, E, NoStream, Double, "EXIF_GPSLatitudeMinutes") \
    F(double, EXIF_GPSLatitudeSeconds, 0.0, E, NoStream, Double, "EXIF_GPSLatitudeSeconds") \
    F(QByteArray, EXIF_GPSLongitudeRef, QByteArray(), E, NoStream, Narrow, "EXIF_GPSLongitudeRef") \
    F(double, EXIF_GPSLongitudeDegrees, 0.0, E, NoStream, Double, "EXIF_GPSLongitudeDegrees") \
    F(double, EXIF_GPSLongitudeMinutes, 0.0, E, NoStream, Double, "EXIF_GPSLongitudeMinutes") \
    F(double, EXIF_GPSLongitudeSeconds, 0.0, E, NoStream, Double, "EXIF_GPSLongitudeSeconds") \
    F(QByteArray, EXIF_GPSAltitudeRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSAltitude, 0.0, E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSTimeStampHour, 0.0, E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSTimeStampMinute, 0.0, E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSTimeStampSecond, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSSatellites, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSStatus, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSMeasureMode, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDOP, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSSpeedRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSSpeed, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSTrackRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSTrack, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSImgDirectionRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSImgDirection, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSMapDatum, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSDestLatitudeRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestLatitudeDegrees, 0.0, E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestLatitudeMinutes, 0.0, E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestLatitudeSeconds, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSDestLongitudeRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestLongitudeDegrees, 0.0, E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestLongitudeMinutes, 0.0, E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestLongitudeSeconds, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSDestBearingRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestBearing, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSDestDistanceRef, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_GPSDestDistance, 0.0, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_GPSDateStamp, QByteArray(), E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_FocalLengthIn35mmFilm, -1, E, NoStream, Int(-1), "EXIF_FocalLengthIn35mmFilm") \
    F(QByteArray, EXIF_Make, QByteArray(), E, NoStream, Narrow, "EXIF_MAKE") \
    F(QByteArray, EXIF_Model, QByteArray(), E, NoStream, Narrow, "EXIF_MODEL") \
    F(int32_t, EXIF_Orientation, 0, E, NoStream, Setter(&TIOParamsVals::SetExifOrientation, 0), "EXIF_ORIENTATION") \
    F(double, EXIF_XResolution, 0.0, E, NoStream, DoubleSetter(&TIOParamsVals::SetDpiXFloat), "EXIF_XRESOLUTION") \
    F(double, EXIF_YResolution, 0.0, E, NoStream, DoubleSetter(&TIOParamsVals::SetDpiYFloat), "EXIF_YRESOLUTION") \
    F(int32_t, EXIF_ResolutionUnit, 0, E, NoStream, Int(), "EXIF_RESOLUTIONUNIT") \
    F(QByteArray, EXIF_Software, QByteArray(), E, NoStream, Narrow, "EXIF_SOFTWARE") \
    F(QByteArray, EXIF_Artist, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_DateTime, QByteArray(), E, NoStream, Narrow, "EXIF_DATETIME") \
    F(TDoubles2, EXIF_WhitePoint, Filled<TDoubles2>(-1.0), E, NoStream, NoText, nullptr) \
    F(TDoubles6, EXIF_PrimaryChromaticities, Filled<TDoubles6>(-1.0), E, NoStream, NoText, nullptr) \
    F(TDoubles3, EXIF_YCbCrCoefficients, Filled<TDoubles3>(-1.0), E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_YCbCrPositioning, -1, E, NoStream, NoText, nullptr) \
    F(TDoubles6, EXIF_ReferenceBlackWhite, Filled<TDoubles6>(-1.0), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_Copyright, QByteArray(), E, NoStream, Narrow, "EXIF_COPYRIGHT") \
    F(double, EXIF_ExposureTime, -1.0, E, NoStream, Double, "EXIF_EXPOSURETIME") \
    F(double, EXIF_FNumber, -1.0, E, NoStream, Double, "EXIF_FNUMBER") \
    F(int32_t, EXIF_ExposureProgram, -1, E, NoStream, Int(), "EXIF_EXPOSUREPROGRAM") \
    F(TInts2, EXIF_ISOSpeedRatings, TInts2(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_ExifVersion, QByteArray(), E, NoStream, Narrow, "EXIF_EXIFVERSION") \
    F(QByteArray, EXIF_DateTimeOriginal, QByteArray(), E, NoStream, Narrow, "EXIF_DATETIMEORIGINAL") \
    F(QByteArray, EXIF_DateTimeDigitized, QByteArray(), E, NoStream, Narrow, "EXIF_DATETIMEDIGITIZED") \
    F(double, EXIF_CompressedBitsPerPixel, 0.0, E, NoStream, Double, "EXIF_COMPRESSEDBITSPERPIXEL") \
    F(double, EXIF_ShutterSpeedValue, -1.0, E, NoStream, Double, "EXIF_SHUTTERSPEEDVALUE") \
    F(double, EXIF_ApertureValue, -1.0, E, NoStream, Double, "EXIF_APERTUREVALUE") \
    F(double, EXIF_BrightnessValue, -123456.0, E, NoStream, Double, "EXIF_BRIGHTNESSVALUE") \
    F(double, EXIF_ExposureBiasValue, -123456.0, E, NoStream, Double, "EXIF_EXPOSUREBIASVALUE") \
    F(double, EXIF_MaxApertureValue, -123456.0, E, NoStream, Double, "EXIF_MAXAPERTUREVALUE") \
    F(double, EXIF_SubjectDistance, -1.0, E, NoStream, Double, "EXIF_SUBJECTDISTANCE") \
    F(int32_t, EXIF_MeteringMode, -1, E, NoStream, Int(), "EXIF_METERINGMODE") \
    F(int32_t, EXIF_LightSource, -1, E, NoStream, Int(), "EXIF_LIGHTSOURCE") \
    F(int32_t, EXIF_Flash, -1, E, NoStream, Int(), "EXIF_FLASH") \
    F(double, EXIF_FocalLength, -1.0, E, NoStream, Double, "EXIF_FOCALLENGTH") \
    F(QByteArray, EXIF_SubsecTime, QByteArray(), E, NoStream, Narrow, "EXIF_SUBSECTIME") \
    F(QByteArray, EXIF_SubsecTimeOriginal, QByteArray(), E, NoStream, Narrow, "EXIF_SUBSECTIMEORIGINAL") \
    F(QByteArray, EXIF_SubsecTimeDigitized, QByteArray(), E, NoStream, Narrow, "EXIF_SUBSECTIMEDIGITIZED") \
    F(QByteArray, EXIF_FlashPixVersion, QByteArray(), E, NoStream, Narrow, "EXIF_FLASHPIXVERSION") \
    F(int32_t, EXIF_ColorSpace, -1, E, NoStream, Int(), "EXIF_COLORSPACE") \
    F(int32_t, EXIF_ExifImageWidth, 0, E, NoStream, Int(), "EXIF_EXIFIMAGEWIDTH") \
    F(int32_t, EXIF_ExifImageHeight, 0, E, NoStream, Int(), "EXIF_EXIFIMAGEHEIGHT") \
    F(QByteArray, EXIF_RelatedSoundFile, QByteArray(), E, NoStream, Narrow, "EXIF_RELATEDSOUNDFILE") \
    F(double, EXIF_FocalPlaneXResolution, -1.0, E, NoStream, Double, "EXIF_FOCALPLANEXRESOLUTION") \
    F(double, EXIF_FocalPlaneYResolution, -1.0, E, NoStream, Double, "EXIF_FOCALPLANEYRESOLUTION") \
    F(int32_t, EXIF_FocalPlaneResolutionUnit, -1, E, NoStream, Int(), "EXIF_FOCALPLANERESOLUTIONUNIT") \
    F(double, EXIF_ExposureIndex, -1.0, E, NoStream, Double, "EXIF_EXPOSUREINDEX") \
    F(int32_t, EXIF_SensingMethod, -1, E, NoStream, Int(), "EXIF_SENSINGMETHOD") \
    F(int32_t, EXIF_FileSource, -1, E, NoStream, Int(-1), "EXIF_FILESOURCE") \
    F(int32_t, EXIF_SceneType, -1, E, NoStream, Int(-1), "EXIF_SCENETYPE") \
    F(QString, EXIF_UserComment, QString(), E, NoStream, Wide, "EXIF_USERCOMMENT") \
    F(QByteArray, EXIF_UserCommentCode, QByteArray(), E, NoStream, Narrow, "EXIF_USERCOMMENTCODE") \
    F(TIETagsHandler, EXIF_MakerNote, TIETagsHandler(), M, NoStream, NoText, nullptr) \
    F(QString, EXIF_XPTitle, QString(), E, NoStream, NoText, nullptr) \
    F(QString, EXIF_XPComment, QString(), E, NoStream, NoText, nullptr) \
    F(QString, EXIF_XPAuthor, QString(), E, NoStream, NoText, nullptr) \
    F(QString, EXIF_XPKeywords, QString(), E, NoStream, NoText, nullptr) \
    F(QString, EXIF_XPSubject, QString(), E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_ExposureMode, -1, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_WhiteBalance, -1, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_SceneCaptureType, -1, E, NoStream, NoText, nullptr) \
    F(double, EXIF_DigitalZoomRatio, -1.0, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_GainControl, -1, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_Contrast, -1, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_Saturation, -1, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_Sharpness, -1, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_SubjectDistanceRange, -1, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_SensitivityType, -1, E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_ImageUniqueID, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_CameraOwnerName, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_BodySerialNumber, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_LensMake, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_LensModel, QByteArray(), E, NoStream, NoText, nullptr) \
    F(QByteArray, EXIF_LensSerialNumber, QByteArray(), E, NoStream, NoText, nullptr) \
    F(double, EXIF_Gamma, -1.0, E, NoStream, NoText, nullptr) \
    F(int32_t, EXIF_Rating, -1, E, NoStream, NoText, nullptr) \
    F(bool, RAW_HalfSize, false, R, At(127, 18), Bool, "RAW_HALFSIZE") \
    F(double, RAW_Gamma, 0.6, R, At(128, 18), Double, "RAW_GAMMA") \
    F(double, RAW_Bright, 1.0, R, At(129, 18), Double, "RAW_BRIGHT") \
    F(double, RAW_RedScale, 1.0, R, At(130, 18), Double, "RAW_REDSCALE") \
    F(double, RAW_BlueScale, 1.0, R, At(131, 18), Double, "RAW_BLUESCALE") \
    F(bool, RAW_QuickInterpolate, true, R, At(132, 18), Bool, "RAW_QUICKINTERPOLATE") \
    F(bool, RAW_UseAutoWB, false, R, At(133, 18), Bool, "RAW_USEAUTOWB") \
    F(bool, RAW_UseCameraWB, false, R, At(134, 18), Bool, "RAW_USECAMERAWB") \
    F(bool, RAW_FourColorRGB, false, R, At(135, 18), Bool, "RAW_FOURCOLORRGB") \
    F(QByteArray, RAW_Camera, QByteArray(), R, At(136, 18), Narrow, "RAW_CAMERA") \
    F(bool, RAW_GetExifThumbnail, false, R, At(137, 18), Thumbnail, "RAW_GETEXIFTHUMBNAIL") \
    F(bool, RAW_AutoAdjustColors, false, R, At(138, 22), Bool, "RAW_AUTOADJUSTCOLORS") \
    F(int32_t, MEDIAFILE_FrameCount, 0, K, At(139, 21), Int(), "MEDIAFILE_FRAMECOUNT") \
    F(int32_t, MEDIAFILE_FrameDelayTime, 0, K, At(140, 21), Int(), "MEDIAFILE_FRAMEDELAYTIME") \
    F(int32_t, ImageIndex, 0, R, At(9, 25), ImageIndex, "IMAGEINDEX") \
    F(int32_t, ImageCount, 0, R, At(10, 25), Setter(&TIOParamsVals::SetImageCount, 0), "IMAGECOUNT") \
    F(bool, GetThumbnail, false, R, At(11, 25), Thumbnail, "GETTHUMBNAIL") \
    F(QByteArray, XMP_Info, QByteArray(), R, NoStream, Narrow, "XMP_INFO") \
    F(std::optional<TIEICC>, InputICC, std::nullopt, R, At(125, 17), NoText, nullptr) \
    F(std::optional<TIEICC>, OutputICC, std::nullopt, R, At(126, 17), NoText, nullptr) \
    F(std::optional<TIEImagingAnnot>, ImagingAnnot, std::nullopt, R, NoStream, NoText, nullptr) \
    F(TFlags2, ReservedFlags, TFlags2(), R, At(141, 23), NoText, nullptr) \
    F(TInts2, ReservedInts, TInts2{8}, R, At(142, 23), NoText, nullptr) \
    F(bool, SkipMetadata, false, R, NoStream, NoText, nullptr) \
    F(bool, LoadExif, true, K, NoStream, NoText, nullptr) \
    F(bool, ConvertProfileInReader, true, K, NoStream, NoText, nullptr) \
    F(bool, ConvertProfileSecond, true, K, NoStream, NoText, nullptr) \
    F(bool, DecodeFullSize, true, K, NoStream, NoText, nullptr) \
    F(bool, HasColorProfile, false, R, NoStream, NoText, nullptr) \
    F(TStream*, PreviewStream, nullptr, K, NoStream, NoText, nullptr) \
    F(bool, NativePixelFormat, false, R, NoStream, NoText, nullptr) \
    F(bool, ReduceHugeImages, false, K, NoStream, NoText, nullptr) \
    F(bool, LargeImageReduced, false, K, NoStream, NoText, nullptr)
// clang-format on

// The part of the parameters that copies as plain values; TIOParamsVals adds the owner and the
// operations with side effects.
struct TIOParamsFields {
    // One entry of ICO_Sizes. That array has a fixed 16 places, so entries that are not in use are
    // still there, as 0 x 0.
    struct IcoSize {
        int32_t Width = 0;
        int32_t Height = 0;
        // Compares both sides, and with it whole ICO_Sizes arrays can be compared with ==.
        bool operator==(const IcoSize&) const = default;
    };
    using TPalette = std::vector<TRGB>;
    using TTextList = QList<QByteArray>;
    using TIcoSizes = std::array<IcoSize, 16>;
    using TIcoBitCounts = std::array<int32_t, 16>;
    using TDoubles2 = std::array<double, 2>;
    using TDoubles3 = std::array<double, 3>;
    using TDoubles6 = std::array<double, 6>;
    using TInts2 = std::array<int32_t, 2>;
    using TFlags2 = std::array<bool, 2>;

    // One 64 x 64 icon.
    static TIcoSizes DefaultIcoSizes() {
        // The empty braces start all sixteen entries at 0 x 0, so that only the first differs
        // after the next line.
        TIcoSizes sizes{};
        // ICO_BitCounts starts in the same way: its default TIcoBitCounts{8} puts 8 in the first
        // entry and 0 in the other fifteen.
        sizes[0] = {64, 64};
        return sizes;
    }

// Turns a field row into a member with its default as initialiser: the JPEG_Quality row becomes
// "int32_t JPEG_Quality = 90;". The reset, stream, text and name columns are dropped here, so
// setter names in them need not be known at this point.
#define ORBIPIX_PARAM_MEMBER(type, name, def, reset, stream, text, label) type name = def;
// Name-only rows get no member because their value is worked out when asked for; COLORMAPCOUNT,
// for one, has no storage that could disagree with the size of ColorMap.
#define ORBIPIX_PARAM_NO_MEMBER(form, label)
    // Has to follow the type aliases above, which the rows use as member types. An alias is also
    // what lets an array be a row's type: the comma in std::array<double, 2> would split the macro
    // argument. One new row is enough for the member, its reset and its copy in Assign;
    // AssignSaveOptions needs a line of its own.
    ORBIPIX_IO_PARAMS(ORBIPIX_PARAM_MEMBER, ORBIPIX_PARAM_NO_MEMBER)
#undef ORBIPIX_PARAM_MEMBER
#undef ORBIPIX_PARAM_NO_MEMBER
};

// What parameters tell the component that owns them (TImagoIO): its attached view follows the
// image's DPI.
class TIOParamsOwner {
public:
    // Called by SetDpiX once DpiX and EXIF_XResolution both hold the new value, so the owner may
    // read them back. ResetToDefaults writes the DPI fields directly and does not call it. An
    // implementation that called SetDpiX again would recurse without end.
    virtual void ParamsDpiXChanged(int32_t value) = 0;
    // SetDpi sets X before Y, so during the X call the owner still sees the old DpiY; the pair is
    // complete when this call arrives.
    virtual void ParamsDpiYChanged(int32_t value) = 0;

protected:
    // Protected and not virtual: nobody can delete an owner through this interface. The parameters
    // merely point at it and never free it.
    ~TIOParamsOwner() = default;
};

// The inherited fields are public, and writing one directly skips the work of its setter: DpiX =
// 300 leaves EXIF_XResolution as it was and the owner uninformed. Use the setters wherever a value
// is held in more than one field. An owner must stay alive as long as setters or Assign may be
// called, because the pointer to it is used without any other check than for null.
class TIOParamsVals : public TIOParamsFields {
public:
    // owner may be nullptr.
    explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
    // A member-by-member copy would take over the other object's owner and share its thumbnail
    // bitmap. Assign copies the values, keeps this object's owner and makes a thumbnail of its
    // own.
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    // May return nullptr, for parameters that were built without an owner.
    TIOParamsOwner* Owner() const { return owner_; }

    // Covers the EXIF record too, but not the K rows: Width, Height and switches such as LoadExif
    // or DecodeFullSize keep their values. With an owner, DpiX and DpiY become the screen's;
    // without one they are left alone, which right after construction means 0.
    void ResetToDefaults();
    // Leaves the fields that mirror EXIF values untouched: EXIF_Orientation goes to 0 while
    // TIFF_Orientation keeps its value, and EXIF_XResolution goes to 0.0 while DpiX stays.
    void ResetEXIF();
    // Clears what a load fills (metadata, texts, profiles); size, DPI and options stay.
    void ClearMetadata();
    // Replaces all table fields, also the K ones and the borrowed PreviewStream pointer, which
    // both objects then hold. A thumbnail is copied pixels and all, and when the source has none
    // this object keeps the one it had. The DPI setters run at the end, so the owner is called
    // twice, once for each axis.
    void Assign(const TIOParamsVals& source);
    // Only what a writer uses to compress.
    void AssignSaveOptions(const TIOParamsVals& source);

    // Writes the value to DpiX and EXIF_XResolution and then tells the owner, if there is one. The
    // value is not checked; zero and negative numbers are stored as they come.
    void SetDpiX(int32_t value);
    void SetDpiY(int32_t value);
    // Gives both axes the same value through their own setters, so an owner gets two calls, X
    // first.
    void SetDpi(int32_t value);
    // The fraction is lost in both fields, since the value goes through the integer setter: 72.9
    // leaves DpiX at 72 and EXIF_XResolution at 72.0. NaN counts as 0, and values beyond 32 bits
    // are held at the ends of the range.
    void SetDpiXFloat(double x);
    void SetDpiYFloat(double y);
    // Keeps the general index and the TIFF, DCX, GIF, ICO and CUR ones equal, so a reader may use
    // its own format's field. The index is not compared with any image count.
    void SetImageIndex(int32_t value);
    // Sets the general count and the TIFF, GIF, AVI and MEDIAFILE ones together. They can part
    // again at a reset: MEDIAFILE_FrameCount is a K row and keeps its value, while the other four
    // return to 0.
    void SetImageCount(int32_t value);
    // Sets the general flag and those of the JPEG and RAW readers in one step, so it does not
    // matter which of the three a reader looks at.
    void SetGetThumbnail(bool value);
    // Does the same as SetTiffOrientation: either one writes both orientation fields. Their
    // defaults differ, 0 for EXIF and 1 for TIFF, so after a reset the two are unequal until one
    // of the setters runs.
    void SetExifOrientation(int32_t value);
    void SetTiffOrientation(int32_t value);
    // There are two places, 0 and 1; a value for any other index is dropped without an error.
    void SetExifISOSpeedRating(int index, int32_t value);
    // An index other than 0 or 1 reads as 0, which cannot be told from a stored 0.
    int32_t GetExifISOSpeedRating(int index) const;

    // Always follows the palette itself, so there is no count to update when ColorMap changes.
    int ColorMapCount() const { return static_cast<int>(ColorMap.size()); }

    // Creates the profile on the first call, so a mere look leaves InputICC set from then on. To
    // learn whether there is one, test the InputICC field instead. The reference ends when the
    // profile is reset, as ClearMetadata and ResetToDefaults do.
    TIEICC& GetInputICC();
    // Works like GetInputICC, with OutputICC as its field; the two profiles are independent, and
    // creating one does not create the other.
    TIEICC& GetOutputICC();
    // Created on demand in the same way. Assign copies the optional as it is, so a source whose
    // annotation was never asked for leaves this object without one.
    TIEImagingAnnot& GetImagingAnnot();

    // For display, not for parsing: with default options a GIF gets no coding suffix and a TGA
    // gets " Compressed". Coding values outside the known lists add nothing.
    QString GetFileTypeStr() const;

    // Access by upper-case name (letter case ignored); unknown names read "INVALID PROPERTY".
    QString GetProperty(const QString& name) const;
    // The table's text column decides how a name is handled. DPIX, EXIF_ORIENTATION and IMAGECOUNT
    // name setters there, because storing into their field alone would leave its twins behind.
    void SetProperty(const QString& name, const QString& value);
    // Every name that GetProperty knows except the "COLORMAPITEM" family, in declaration order.
    static QStringList PropertyNames();

    // The byte form (without the EXIF record). Reading accepts every version up to the one
    // written; counts and lengths are checked against the stream and a short or damaged stream
    // raises EReadError, leaving every field as it was.
    void WriteToStream(TStream& stream);
    // The place of a field in the stream is the position in its table row, not its row order:
    // DCX_ImageIndex stands among the first rows but has position 124. Rows may therefore be moved
    // in the table, while their positions must stay.
    void ReadFromStream(TStream& stream);

    // Equals the highest version in the table's stream column, at present that of TIFF_FillOrder,
    // At(28, 26). A field added to the byte form needs the next number in its row and here; with
    // an old number, streams already written would be taken to contain it.
    static constexpr int32_t StreamVersion = 26;

private:
    // Shared by both resets. The maker note row has the reset letter M, which assigns nothing, so
    // without this call the directory of the previous image would stay.
    void ResetMakerNote();

    // Not owned and possibly null, so it is tested before each use. It is set in the constructor,
    // and neither a reset nor Assign changes it.
    TIOParamsOwner* owner_;
};

// The text the by-name reader gives for a name it does not know.
inline const char* const kInvalidProperty = "INVALID PROPERTY";

} // namespace orbipix
