// The versioned byte form of the parameters (the parameter block of capture files). Each group
// of fields came with a version of the form; reading skips the groups a stream is too old for.
#include "common/streamio.h"
#include "imaging/io/imagoio_params.h"

namespace orbipix {

using namespace streamio;

namespace {

// Turns the whole parameter set into one flat run of fields behind a version number, and back.
// WriteToStream emits the full current layout without conditions, while ReadFieldsFromStream walks
// the same order and tests the version before each group that came later. The fields carry no
// tags, so the order of the calls is itself the format: if the two sides disagree by one call,
// everything after it is misread. ReadFromStream wraps the field reader in a staged copy, and the
// small helpers fix the byte form of colours, booleans and lists.
void WriteColor(TStream& s, const TRGB& c) {
    const uint8_t b[3] = {c.b, c.g, c.r};
    s.WriteBuffer(b, 3);
}
// The braces fill TRGB by position, not by name, so the pair round-trips only while TRGB takes its
// values in the b, g, r order that WriteColor stores.
TRGB ReadColor(TStream& s) {
    uint8_t b[3];
    s.ReadBuffer(b, 3);
    return TRGB{b[0], b[1], b[2]};
}
void WriteBool(TStream& s, bool v) {
    WriteU8(s, v ? 1 : 0);
}
// Any nonzero byte counts as true, although WriteBool stores only 0 or 1.
bool ReadBool(TStream& s) {
    return ReadU8(s) != 0;
}

// The count goes first because the items have no end mark; an empty list is just a count of 0.
void WriteList(TStream& s, const QList<QByteArray>& list) {
    WriteI32(s, static_cast<int32_t>(list.size()));
    for (const QByteArray& item : list)
        WriteNarrow(s, item);
}
// Builds a new list, so assigning the result replaces the old items instead of adding to them. A
// count of 0 gives an empty list.
QList<QByteArray> ReadList(TStream& s) {
    const int32_t n = ReadCount(s, 4);
    QList<QByteArray> list;
    list.reserve(n);
    for (int32_t i = 0; i < n; ++i)
        list << ReadNarrow(s);
    return list;
}

} // namespace

// A new field needs a write here, a read at the same place in ReadFieldsFromStream and a test
// there for a new, higher version. Inserting one without the test would shift every later field of
// the streams already stored.
void TIOParamsVals::WriteToStream(TStream& s) {
    // This must be at least 26, the highest version the reader tests for: TIFF_FillOrder is
    // written below without a condition, and under a lower number the reader would take its bytes
    // for the start of GIF_Version.
    WriteI32(s, StreamVersion);
    WriteWide(s, FileName);
    WriteI32(s, FileType);
    for (int32_t v : {BitsPerSample, SamplesPerPixel, Width, Height, DpiX, DpiY})
        WriteI32(s, v);
    // The reader takes exactly this many colours, so the count has to equal the number of entries
    // the loop below writes. A map of 256 colours is the count followed by 768 bytes.
    WriteI32(s, ColorMapCount());
    for (const TRGB& c : ColorMap)
        WriteColor(s, c);
    WriteI32(s, ImageIndex);
    WriteI32(s, ImageCount);
    WriteBool(s, GetThumbnail);

    WriteU8(s, TIFF_Compression);
    WriteI32(s, TIFF_ImageIndex);
    WriteU8(s, TIFF_PhotometInterpret);
    WriteI32(s, TIFF_PlanarConf);
    WriteI32(s, TIFF_XPos);
    WriteI32(s, TIFF_YPos);
    WriteNarrow(s, TIFF_DocumentName);
    WriteNarrow(s, TIFF_ImageDescription);
    WriteNarrow(s, TIFF_PageName);
    WriteI32(s, TIFF_PageNumber);
    WriteI32(s, TIFF_PageCount);
    WriteI32(s, TIFF_ImageCount);
    WriteI32(s, TIFF_Orientation);
    WriteI32(s, TIFF_JPEGQuality);
    WriteU8(s, TIFF_JPEGColorSpace);
    WriteI32(s, TIFF_ZIPCompression);
    WriteI32(s, TIFF_FillOrder);

    WriteNarrow(s, GIF_Version);
    for (int32_t v : {GIF_ImageIndex, GIF_XPos, GIF_YPos, GIF_DelayTime})
        WriteI32(s, v);
    WriteBool(s, GIF_FlagTranspColor);
    WriteColor(s, GIF_TranspColor);
    WriteBool(s, GIF_Interlaced);
    WriteI32(s, GIF_WinWidth);
    WriteI32(s, GIF_WinHeight);
    WriteColor(s, GIF_Background);
    WriteI32(s, GIF_Ratio);
    WriteI32(s, GIF_ImageCount);
    WriteList(s, GIF_Comments);
    WriteU8(s, GIF_DisposalMethod);

    WriteU8(s, JPEG_ColorSpace);
    WriteI32(s, JPEG_Quality);
    WriteU8(s, JPEG_DCTMethod);
    WriteU8(s, JPEG_CromaSubsampling);
    WriteI32(s, JPEG_SamplingH);
    WriteI32(s, JPEG_SamplingV);
    WriteBool(s, JPEG_OptimalHuffman);
    WriteI32(s, JPEG_Smooth);
    WriteBool(s, JPEG_Progressive);
    WriteU8(s, JPEG_Scale);
    // The marker list puts its own byte form in the middle of the block, so its loader must
    // consume exactly what its saver wrote, or JPEG_OriginalWidth and all after it shift.
    JPEG_MarkerList.SaveToStream(s);
    WriteI32(s, JPEG_OriginalWidth);
    WriteI32(s, JPEG_OriginalHeight);
    WriteBool(s, JPEG_EnableAdjustOrientation);
    WriteBool(s, JPEG_GetExifThumbnail);

    WriteU8(s, J2000_ColorSpace);
    WriteF64(s, J2000_Rate);
    WriteU8(s, J2000_ScalableBy);

    WriteI32(s, PCX_Version);
    WriteU8(s, PCX_Compression);
    WriteU8(s, BMP_Version);
    WriteU8(s, BMP_Compression);

    WriteI32(s, ICO_ImageIndex);
    WriteColor(s, ICO_Background);
    // No count is written for the sizes or the bit counts, so the lengths of both arrays are part
    // of the format. Changing either length needs a new version and a reader that still takes the
    // old number of entries.
    for (const IcoSize& size : ICO_Sizes) {
        WriteI32(s, size.Width);
        WriteI32(s, size.Height);
    }
    for (int32_t bits : ICO_BitCounts)
        WriteI32(s, bits);
    WriteI32(s, CUR_ImageIndex);
    WriteI32(s, CUR_XHotSpot);
    WriteI32(s, CUR_YHotSpot);
    WriteColor(s, CUR_Background);

    WriteBool(s, PNG_Interlaced);
    WriteColor(s, PNG_Background);
    WriteU8(s, PNG_Filter);
    WriteI32(s, PNG_Compression);
    // Keys and values travel as two separate lists, each with its own count; nothing here ties
    // their lengths together.
    WriteList(s, PNG_TextKeys);
    WriteList(s, PNG_TextValues);

    WriteBool(s, WEBP_Lossless);
    WriteI32(s, WEBP_Quality);
    WriteBool(s, WEBP_SharpYUV);

    WriteI32(s, TGA_XPos);
    WriteI32(s, TGA_YPos);
    WriteBool(s, TGA_Compressed);
    WriteNarrow(s, TGA_Descriptor);
    WriteNarrow(s, TGA_Author);
    WriteF64(s, TGA_Date);
    WriteNarrow(s, TGA_ImageName);
    WriteColor(s, TGA_Background);
    WriteF64(s, TGA_AspectRatio);
    WriteF64(s, TGA_Gamma);
    WriteBool(s, TGA_GrayLevel);

    IPTC_Info.SaveToStream(s);
    WriteList(s, PXM_Comments);
    WriteI32(s, AVI_FrameCount);
    WriteI32(s, AVI_FrameDelayTime);

    WriteI32(s, PS_PaperWidth);
    WriteI32(s, PS_PaperHeight);
    WriteU8(s, PS_Compression);
    WriteNarrow(s, PS_Title);
    WriteI32(s, PDF_PaperWidth);
    WriteI32(s, PDF_PaperHeight);
    WriteU8(s, PDF_Compression);
    // The order inside these braces is the order in the stream, and the reader's list of pointers
    // has to name the same members in the same order.
    for (const QByteArray* text :
         {&PDF_Title, &PDF_Author, &PDF_Subject, &PDF_Keywords, &PDF_Creator, &PDF_Producer})
        WriteNarrow(s, *text);
    WriteBool(s, PDF_Tolvex_AdvancedOptions);
    WriteI32(s, PDF_Tolvex_Quality);
    WriteBool(s, PDF_Tolvex_Gray);
    WriteI32(s, PDF_Tolvex_PageSize);
    WriteBool(s, PDF_Tolvex_PageCentered);
    for (int32_t v : {PDF_Tolvex_Top, PDF_Tolvex_Bottom, PDF_Tolvex_Left, PDF_Tolvex_Right})
        WriteI32(s, v);
    for (bool v :
         {PDF_Tolvex_Landscape, PDF_Tolvex_ShowPageN, PDF_Tolvex_ShowDate, PDF_Tolvex_ShowTime})
        WriteBool(s, v);
    WriteI32(s, DCX_ImageIndex);

    // Both profiles are always written, empty ones with length 0.
    GetInputICC().SaveToStream(s);
    GetOutputICC().SaveToStream(s);

    WriteBool(s, RAW_HalfSize);
    for (double v : {RAW_Gamma, RAW_Bright, RAW_RedScale, RAW_BlueScale})
        WriteF64(s, v);
    for (bool v : {RAW_QuickInterpolate, RAW_UseAutoWB, RAW_UseCameraWB, RAW_FourColorRGB})
        WriteBool(s, v);
    WriteNarrow(s, RAW_Camera);
    WriteBool(s, RAW_GetExifThumbnail);
    WriteBool(s, RAW_AutoAdjustColors);
    WriteI32(s, MEDIAFILE_FrameCount);
    WriteI32(s, MEDIAFILE_FrameDelayTime);
    WriteBool(s, ReservedFlags[0]);
    WriteBool(s, ReservedFlags[1]);
    WriteI32(s, ReservedInts[0]);
    WriteI32(s, ReservedInts[1]);
}

void TIOParamsVals::ReadFromStream(TStream& s) {
    // Read into a copy, so that a stream that fails part way changes nothing.
    TIOParamsVals staged;
    // Staging starts from the current values, not from defaults, so a group that an old stream
    // lacks keeps what this object already held. A version 5 stream, for example, leaves
    // TIFF_Orientation as it was.
    static_cast<TIOParamsFields&>(staged) = *this;
    staged.ReadFieldsFromStream(s);
    // Reached only when every read succeeded. Only the TIOParamsFields part is replaced; whatever
    // TIOParamsVals itself adds stays as it is. After a failure the fields are unchanged, but
    // nothing here moves the stream back to where it began.
    static_cast<TIOParamsFields&>(*this) = std::move(staged);
}

void TIOParamsVals::ReadFieldsFromStream(TStream& s) {
    const int32_t v = ReadI32(s);
    // Only negative numbers are refused. A version above the highest one tested below passes every
    // test, and any bytes beyond the last known field stay unread in the stream.
    if (v < 0)
        throw EReadError(QStringLiteral("Unknown parameter block version"));

    FileName = ReadWide(s);
    // Versions 0 and 1 stored the type in a single byte. Reading the wider form from them would
    // swallow the first bytes of BitsPerSample.
    FileType = v >= 2 ? ReadI32(s) : ReadU8(s);
    BitsPerSample = ReadI32(s);
    SamplesPerPixel = ReadI32(s);
    Width = ReadI32(s);
    Height = ReadI32(s);
    DpiX = ReadI32(s);
    DpiY = ReadI32(s);
    // The staged object came in with the current colours, and push_back would append the stream's
    // colours to them.
    ColorMap.clear();
    // The 3 is the size in bytes of one colour as WriteColor stores it.
    const int32_t colors = ReadCount(s, 3);
    for (int32_t i = 0; i < colors; ++i)
        ColorMap.push_back(ReadColor(s));
    if (v >= 25) {
        ImageIndex = ReadI32(s);
        ImageCount = ReadI32(s);
        GetThumbnail = ReadBool(s);
    }

    TIFF_Compression = ReadU8(s);
    TIFF_ImageIndex = ReadI32(s);
    TIFF_PhotometInterpret = ReadU8(s);
    TIFF_PlanarConf = ReadI32(s);
    TIFF_XPos = ReadI32(s);
    TIFF_YPos = ReadI32(s);
    TIFF_DocumentName = ReadNarrow(s);
    TIFF_ImageDescription = ReadNarrow(s);
    TIFF_PageName = ReadNarrow(s);
    TIFF_PageNumber = ReadI32(s);
    TIFF_PageCount = ReadI32(s);
    // The tests follow the position in the stream, not the age of the group, so version numbers
    // rise and fall down this method. One version may also have added fields in several places:
    // version 4 brought this count, GIF_ImageCount, the JPEG marker list and the IPTC data.
    if (v >= 4)
        TIFF_ImageCount = ReadI32(s);
    if (v >= 6)
        TIFF_Orientation = ReadI32(s);
    if (v >= 10)
        TIFF_JPEGQuality = ReadI32(s);
    if (v >= 16) {
        TIFF_JPEGColorSpace = ReadU8(s);
        TIFF_ZIPCompression = ReadI32(s);
    }
    if (v >= 26)
        TIFF_FillOrder = ReadI32(s);

    GIF_Version = ReadNarrow(s);
    GIF_ImageIndex = ReadI32(s);
    GIF_XPos = ReadI32(s);
    GIF_YPos = ReadI32(s);
    GIF_DelayTime = ReadI32(s);
    GIF_FlagTranspColor = ReadBool(s);
    GIF_TranspColor = ReadColor(s);
    GIF_Interlaced = ReadBool(s);
    GIF_WinWidth = ReadI32(s);
    GIF_WinHeight = ReadI32(s);
    GIF_Background = ReadColor(s);
    GIF_Ratio = ReadI32(s);
    if (v >= 4)
        GIF_ImageCount = ReadI32(s);
    if (v >= 9)
        GIF_Comments = ReadList(s);
    if (v >= 12)
        GIF_DisposalMethod = ReadU8(s);

    JPEG_ColorSpace = ReadU8(s);
    JPEG_Quality = ReadI32(s);
    JPEG_DCTMethod = ReadU8(s);
    JPEG_CromaSubsampling = ReadU8(s);
    JPEG_SamplingH = ReadI32(s);
    JPEG_SamplingV = ReadI32(s);
    JPEG_OptimalHuffman = ReadBool(s);
    JPEG_Smooth = ReadI32(s);
    JPEG_Progressive = ReadBool(s);
    if (v >= 1)
        JPEG_Scale = ReadU8(s);
    if (v >= 4)
        JPEG_MarkerList.LoadFromStream(s);
    if (v >= 7) {
        JPEG_OriginalWidth = ReadI32(s);
        JPEG_OriginalHeight = ReadI32(s);
    }
    // Tested before the version 8 group below because these two flags lie ahead of it in the
    // stream. A version 8 stream goes straight from JPEG_OriginalHeight to J2000_ColorSpace.
    if (v >= 20) {
        JPEG_EnableAdjustOrientation = ReadBool(s);
        JPEG_GetExifThumbnail = ReadBool(s);
    }
    if (v >= 8) {
        J2000_ColorSpace = ReadU8(s);
        J2000_Rate = ReadF64(s);
        J2000_ScalableBy = ReadU8(s);
    }

    PCX_Version = ReadI32(s);
    PCX_Compression = ReadU8(s);
    BMP_Version = ReadU8(s);
    BMP_Compression = ReadU8(s);

    // Version 0 held two integers here that are no longer used. They are still read, to bring the
    // stream to the next field, and the index is set to 0 instead of keeping the staged value.
    // From version 1 there is one integer, and from version 3 a colour follows it.
    if (v == 0) {
        ReadI32(s);
        ReadI32(s);
        ICO_ImageIndex = 0;
    } else {
        ICO_ImageIndex = ReadI32(s);
        if (v >= 3)
            ICO_Background = ReadColor(s);
    }
    // A separate test, since these arrays came with version 11: streams of versions 1 to 10 go
    // from the icon fields straight to the cursor fields.
    if (v >= 11) {
        for (IcoSize& size : ICO_Sizes) {
            size.Width = ReadI32(s);
            size.Height = ReadI32(s);
        }
        for (int32_t& bits : ICO_BitCounts)
            bits = ReadI32(s);
    }
    // Again two integers are read and dropped for version 0, while later versions hold three.
    // Taking three from a version 0 stream would eat into the PNG fields.
    if (v == 0) {
        ReadI32(s);
        ReadI32(s);
        CUR_ImageIndex = CUR_XHotSpot = CUR_YHotSpot = 0;
    } else {
        CUR_ImageIndex = ReadI32(s);
        CUR_XHotSpot = ReadI32(s);
        CUR_YHotSpot = ReadI32(s);
        if (v >= 3)
            CUR_Background = ReadColor(s);
    }

    PNG_Interlaced = ReadBool(s);
    PNG_Background = ReadColor(s);
    PNG_Filter = ReadU8(s);
    PNG_Compression = ReadI32(s);
    if (v >= 23) {
        PNG_TextKeys = ReadList(s);
        PNG_TextValues = ReadList(s);
    }

    WEBP_Lossless = ReadBool(s);
    WEBP_Quality = ReadI32(s);
    WEBP_SharpYUV = ReadBool(s);

    if (v >= 3) {
        TGA_XPos = ReadI32(s);
        TGA_YPos = ReadI32(s);
        TGA_Compressed = ReadBool(s);
        TGA_Descriptor = ReadNarrow(s);
        TGA_Author = ReadNarrow(s);
        TGA_Date = ReadF64(s);
        TGA_ImageName = ReadNarrow(s);
        TGA_Background = ReadColor(s);
        TGA_AspectRatio = ReadF64(s);
        TGA_Gamma = ReadF64(s);
        TGA_GrayLevel = ReadBool(s);
    }
    if (v >= 4)
        IPTC_Info.LoadFromStream(s);
    if (v >= 5)
        PXM_Comments = ReadList(s);
    if (v >= 6) {
        AVI_FrameCount = ReadI32(s);
        AVI_FrameDelayTime = ReadI32(s);
    }
    if (v >= 14) {
        PS_PaperWidth = ReadI32(s);
        PS_PaperHeight = ReadI32(s);
        PS_Compression = ReadU8(s);
        PS_Title = ReadNarrow(s);
        PDF_PaperWidth = ReadI32(s);
        PDF_PaperHeight = ReadI32(s);
        PDF_Compression = ReadU8(s);
    }
    if (v >= 15) {
        for (QByteArray* text :
             {&PDF_Title, &PDF_Author, &PDF_Subject, &PDF_Keywords, &PDF_Creator, &PDF_Producer})
            *text = ReadNarrow(s);
        PDF_Tolvex_AdvancedOptions = ReadBool(s);
        PDF_Tolvex_Quality = ReadI32(s);
        PDF_Tolvex_Gray = ReadBool(s);
        PDF_Tolvex_PageSize = ReadI32(s);
        PDF_Tolvex_PageCentered = ReadBool(s);
        for (int32_t* m :
             {&PDF_Tolvex_Top, &PDF_Tolvex_Bottom, &PDF_Tolvex_Left, &PDF_Tolvex_Right})
            *m = ReadI32(s);
        for (bool* m : {&PDF_Tolvex_Landscape, &PDF_Tolvex_ShowPageN, &PDF_Tolvex_ShowDate,
                        &PDF_Tolvex_ShowTime})
            *m = ReadBool(s);
    }
    // Stands before the version 17 profiles although it came later, because the writer puts it
    // there. A version 17 stream has the two profiles but not this index.
    if (v >= 18)
        DCX_ImageIndex = ReadI32(s);
    if (v >= 17) {
        GetInputICC().LoadFromStream(s);
        GetOutputICC().LoadFromStream(s);
    }
    if (v >= 18) {
        RAW_HalfSize = ReadBool(s);
        for (double* m : {&RAW_Gamma, &RAW_Bright, &RAW_RedScale, &RAW_BlueScale})
            *m = ReadF64(s);
        for (bool* m : {&RAW_QuickInterpolate, &RAW_UseAutoWB, &RAW_UseCameraWB, &RAW_FourColorRGB})
            *m = ReadBool(s);
        RAW_Camera = ReadNarrow(s);
        RAW_GetExifThumbnail = ReadBool(s);
    }
    // Versions 21 and 22 are likewise in stream order: a version 21 stream has the two MEDIAFILE
    // fields but not this flag.
    if (v >= 22)
        RAW_AutoAdjustColors = ReadBool(s);
    if (v >= 21) {
        MEDIAFILE_FrameCount = ReadI32(s);
        MEDIAFILE_FrameDelayTime = ReadI32(s);
    }
    // These close the block. Version 23 also added the PNG text lists much further up, so both
    // places must test for the same number.
    if (v >= 23) {
        ReservedFlags[0] = ReadBool(s);
        ReservedFlags[1] = ReadBool(s);
        ReservedInts[0] = ReadI32(s);
        ReservedInts[1] = ReadI32(s);
    }
}

} // namespace orbipix
