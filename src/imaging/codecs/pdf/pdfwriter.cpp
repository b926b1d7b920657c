/*
 * Builds a PDF in memory as a list of numbered objects and writes it in one go. The order is
 * CreatePdfDocument, AddPdfPage for each picture, then FinishPdfDocument, which takes the state
 * over; WritePdfStream runs the three for a single page. A page goes from encoded rows to an image
 * object, then to a content stream that draws it, and its image is entered by name in the
 * resources the pages share. The params choose the filter and paper, and the abort flag in
 * progress tells callers that a page was not added.
 */
#include "imaging/codecs/pdf/pdfwriter.h"

#include <zlib.h>

#include <QDateTime>

#include "common/exceptions.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/pdf/iepdf.h"
#include "imaging/codecs/pdf/pdfpagesetup.h"
#include "imaging/codecs/tiff/tifccitt.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

TIEPDFNameObject* Name(const char* text) {
    return new TIEPDFNameObject(text);
}

TIEPDFNumericObject* Number(double value) {
    return new TIEPDFNumericObject(value);
}

// A number of a content stream: at most two decimals, no trailing zeros.
QByteArray PdfNumber(double value) {
    // Two decimals are written first, so a point is there to stop the zero stripping: 100.00
    // becomes "100." and then "100", not "1", and 12.50 becomes "12.5". A tiny negative such as
    // -0.001 is cut down to "-0" and returned as "0".
    QByteArray text = QByteArray::number(value, 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

// A string of a content stream: the delimiters escaped, anything but printable ASCII dropped.
QByteArray PdfEscapedText(const QByteArray& text) {
    QByteArray out;
    for (const char c : text) {
        // Bytes above 127 are negative where char is signed and above 126 where it is not, so the
        // two tests drop them on either platform.
        if (c < 32 || c > 126)
            continue;
        // A lone bracket would otherwise end or extend the string: "a(b" goes out as "a\(b".
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The shared resources get the standard Helvetica font as /F1 the first time a page needs text.
void UseHelvetica(TIEPDFDictionaryObject& resources) {
    if (resources.Get("Font"))
        return;
    auto* font = new TIEPDFDictionaryObject;
    font->Set("Type", Name("Font"));
    font->Set("Subtype", Name("Type1"));
    font->Set("BaseFont", Name("Helvetica"));
    auto* fonts = new TIEPDFDictionaryObject;
    fonts->Set("F1", font);
    resources.Set("Font", fonts);
}

// A row of a 1-bit image, (width + 7) / 8 bytes, 1 = white.
std::vector<uint8_t> BilevelRow(TIEBitmap& bitmap, int32_t y) {
    const auto bytes = static_cast<size_t>((bitmap.Width() + 7) / 8);
    const uint8_t* line = bitmap.Scanline(y);
    return std::vector<uint8_t>(line, line + bytes);
}

// One row of a 24-bit image in red-green-blue order.
void RgbRow(TIEBitmap& bitmap, int32_t y, uint8_t* out) {
    const uint8_t* bgr = bitmap.Scanline(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, bgr += 3, out += 3) {
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
    }
}

// Runs the rows one by one through the encoder set in params, or TiffLzwEncoder when none is set.
// The state pointer starts null and is handed from call to call, so the rows form one stream and
// must go in order; a null row ends it.
QByteArray LzwRows(TIEBitmap& bitmap, bool rgb, TIOParamsVals& params,
                   TIOProgressRecord& progress) {
    const TTiffLzwEncodeProc lzw =
        params.TIFF_LZWCompFunc ? params.TIFF_LZWCompFunc : TiffLzwEncoder;
    if (!lzw)
        return {};
    TMemoryStream out;
    void* state = nullptr;
    const int32_t w = bitmap.Width();
    std::vector<uint8_t> row(static_cast<size_t>(rgb ? w * 3 : (w + 7) / 8));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        if (rgb)
            RgbRow(bitmap, y, row.data());
        else
            row = BilevelRow(bitmap, y);
        lzw(row.data(), static_cast<int32_t>(row.size()), out, state);
        progress.ReportRow(y);
    }
    lzw(nullptr, 0, out, state);
    return QByteArray(reinterpret_cast<const char*>(out.Memory()),
                      static_cast<qsizetype>(out.Size()));
}

// Gathers the whole picture before compressing it in one call, so it needs memory for the raw
// picture and for the worst-case output together.
QByteArray FlateRows(TIEBitmap& bitmap, TIOProgressRecord& progress) {
    const auto rowBytes = static_cast<size_t>(bitmap.Width()) * 3;
    std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(bitmap.Height()));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        RgbRow(bitmap, y, raw.data() + rowBytes * static_cast<size_t>(y));
        progress.ReportRow(y);
    }
    // compressBound gives the largest size the output could need; compress2 then puts the real
    // size into the same variable, and the buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, raw.data(),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw EWriteError(QStringLiteral("The image data could not be compressed"));
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

// The parameters have to describe what IECcittRows produces. A negative k means pure
// two-dimensional Group 4 coding and a positive one mixed Group 3; as EndOfBlock is false, the
// reader stops after Rows rows rather than at an end mark.
TIEPDFDictionaryObject* CcittParms(int k, int32_t width, int32_t height) {
    auto* d = new TIEPDFDictionaryObject;
    d->Set("K", Number(k));
    d->Set("BlackIs1", new TIEPDFBooleanObject(true));
    d->Set("Columns", Number(width));
    d->Set("Rows", Number(height));
    d->Set("EndOfLine", new TIEPDFBooleanObject(false));
    d->Set("Uncompressed", new TIEPDFBooleanObject(true));
    d->Set("EncodedByteAlign", new TIEPDFBooleanObject(false));
    d->Set("EndOfBlock", new TIEPDFBooleanObject(false));
    return d;
}

} // namespace

bool IEStartWriterPage(TIEBitmap& bitmap, TIOParamsVals& params, TIOProgressRecord& progress) {
    const TIEPixelFormat pf = bitmap.PixelFormat();
    if ((pf != ie1g && pf != ie24RGB) || bitmap.Width() <= 0 || bitmap.Height() <= 0) {
        progress.SetAborting();
        return false;
    }
    params.BitsPerSample = pf == ie1g ? 1 : 8;
    params.SamplesPerPixel = pf == ie1g ? 1 : 3;
    // The height is above zero here, so the division holds; 200 rows make 0.5 per cent each.
    progress.per1 = 100.0 / bitmap.Height();
    return true;
}

QByteArray IECcittRows(TIEBitmap& bitmap, bool group4, TIOProgressRecord& progress) {
    TMemoryStream out;
    bool failed = false;
    // The reference row and the unfinished byte pass from one row's call to the next, so the rows
    // have to be encoded in order with the same variables.
    std::vector<uint8_t> reference;
    int carry = 0;
    uint8_t carryByte = 0;
    const int32_t w = bitmap.Width();
    for (int32_t y = 0; y <= bitmap.Height(); ++y) {
        // The rows as they are: the encoders' "black" (1) bits decode as 1 under /BlackIs1
        // true, which the grey colour space and the image operator show as white. A null row
        // ends the data.
        const uint8_t* row = y < bitmap.Height() ? bitmap.Scanline(y) : nullptr;
        if (group4)
            CCITTEncodeG4Row(row, w, out, 1, failed, reference, carry, carryByte);
        else
            CCITTEncodeG3Row(row, w, out, 1, failed, reference, carry, carryByte);
        if (row)
            progress.ReportRow(y);
    }
    // Bits left in an unfinished byte still have to go out, or the last codes would be cut.
    if (carry > 0)
        out.WriteBuffer(&carryByte, 1);
    if (failed)
        throw EWriteError(QStringLiteral("The CCITT data could not be written"));
    return QByteArray(reinterpret_cast<const char*>(out.Memory()),
                      static_cast<qsizetype>(out.Size()));
}

// The catalog and then the resources are added before anything else, which fixes their object
// numbers. The XObject dictionary starts empty because AddPdfPage fetches it without a test for
// null.
TPdfDocumentState::TPdfDocumentState() {
    Catalog = IEPDFCreateCatalog(Objects);
    Resources = new TIEPDFDictionaryObject;
    auto* procSet = new TIEPDFArrayObject;
    procSet->Add(Name("PDF"));
    procSet->Add(Name("ImageB"));
    Resources->Set("ProcSet", procSet);
    Resources->Set("XObject", new TIEPDFDictionaryObject);
    IEPDFAddObject(Objects, Resources);
}

// Images, Contents and Resources point to objects that are in Objects as well, so freeing that one
// list covers them; freeing them again would be a double free.
TPdfDocumentState::~TPdfDocumentState() {
    IEPDFFreeObjects(Objects);
}

std::unique_ptr<TPdfDocumentState> CreatePdfDocument() {
    return std::make_unique<TPdfDocumentState>();
}

// Encodes the rows by pixel format and PDF_Compression, then adds the image, its content stream
// and the page, in that order, since the page and the resources refer to the earlier objects by
// number.
void AddPdfPage(TPdfDocumentState& state, TIEBitmap& bitmap, TIOParamsVals& params,
                TIOProgressRecord& progress, const TPdfPagePlacement* placement) {
    if (!IEStartWriterPage(bitmap, params, progress))
        return;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const bool bilevel = bitmap.PixelFormat() == ie1g;

    QByteArray data;
    TIEPDFObject* filter = nullptr;
    TIEPDFDictionaryObject* decodeParms = nullptr;
    if (bilevel) {
        // JPEG does not take 1-bit samples, so 4 turns into 3, Group 3 fax. The change is made in
        // params and stays there after the call.
        if (params.PDF_Compression == 4)
            params.PDF_Compression = 3;
        switch (params.PDF_Compression) {
        case 1: {
            const auto rowBytes = static_cast<size_t>((w + 7) / 8);
            std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(h));
            for (int32_t y = 0; y < h; ++y) {
                const std::vector<uint8_t> row = BilevelRow(bitmap, y);
                std::copy(row.begin(), row.end(),
                          raw.begin() + static_cast<ptrdiff_t>(rowBytes) * y);
                progress.ReportRow(y);
            }
            data = IEPackBitsEncode(raw.data(), static_cast<int64_t>(raw.size()));
            auto* filters = new TIEPDFArrayObject;
            filters->Add(Name("RunLengthDecode"));
            filter = filters;
            break;
        }
        case 2:
        case 3:
            // 2 is Group 4 and 3 is Group 3; the encoder's choice and the K value must follow the
            // same test, or a reader would decode with the wrong scheme.
            data = IECcittRows(bitmap, params.PDF_Compression == 2, progress);
            filter = Name("CCITTFaxDecode");
            decodeParms = CcittParms(params.PDF_Compression == 2 ? -1 : 1, w, h);
            break;
        default:
            data = LzwRows(bitmap, false, params, progress);
            filter = Name("LZWDecode");
        }
    } else {
        switch (params.PDF_Compression) {
        case 5:
            data = LzwRows(bitmap, true, params, progress);
            filter = Name("LZWDecode");
            break;
        case 4: {
            TMemoryStream jpeg;
            WriteJpegStream(jpeg, bitmap, params, progress);
            // No object of this page exists yet, so leaving here keeps the document as it was.
            if (progress.Aborted())
                return;
            data = QByteArray(reinterpret_cast<const char*>(jpeg.Memory()),
                              static_cast<qsizetype>(jpeg.Size()));
            filter = Name("DCTDecode");
            break;
        }
        // Numbers that mean a fax or run-length filter for 1-bit pictures end here for colour
        // ones, so 1, 2 and 3 give Flate.
        default:
            data = FlateRows(bitmap, progress);
            filter = Name("FlateDecode");
        }
    }

    auto* image = new TIEPDFStreamObject(data.constData(), data.size());
    TIEPDFDictionaryObject& d = image->Dictionary;
    d.Remove("Length");
    d.Set("Type", Name("XObject"));
    d.Set("Subtype", Name("Image"));
    d.Set("Length", Number(static_cast<double>(data.size())));
    d.Set("Filter", filter);
    if (decodeParms)
        d.Set("DecodeParms", decodeParms);
    d.Set("ColorSpace", Name(bilevel ? "DeviceGray" : "DeviceRGB"));
    d.Set("BitsPerComponent", Number(bilevel ? 1 : 8));
    d.Set("Width", Number(w));
    d.Set("Height", Number(h));
    IEPDFAddObject(state.Objects, image);
    state.Images.push_back(image);

    const int32_t pageW = params.PDF_PaperWidth, pageH = params.PDF_PaperHeight;
    int32_t fitW = w, fitH = h;
    IEFitSizeKeepAspect(fitW, fitH, pageW, pageH);
    // Keeping the aspect can round a side to one point short of the page; it is stretched to the
    // edge, so 611 on a page 612 wide becomes 612.
    if (fitW == pageW - 1)
        fitW = pageW;
    if (fitH == pageH - 1)
        fitH = pageH;

    // The image is already in the list, so the names count from lm1. The same name has to be used
    // in the content stream and in the XObject dictionary.
    const QByteArray imageName = "lm" + QByteArray::number(state.Images.size());
    QByteArray content;
    if (placement) {
        // An image fills the unit square, and the cm matrix stretches it to the rectangle's size
        // and moves it to its corner. Q restores the old matrix, so the text lines that follow are
        // placed in plain points.
        content = "q\n" + PdfNumber(placement->Width) + " 0 0 " + PdfNumber(placement->Height) +
                  " " + PdfNumber(placement->X) + " " + PdfNumber(placement->Y) + " cm\n/" +
                  imageName + " Do\nQ";
        for (const TPdfPagePlacement::TText& t : placement->Texts) {
            if (t.Text.isEmpty())
                continue;
            UseHelvetica(*state.Resources);
            content += "\nBT /F1 " + PdfNumber(t.Size) + " Tf " + PdfNumber(t.X) + " " +
                       PdfNumber(t.Y) + " Td (" + PdfEscapedText(t.Text) + ") Tj ET";
        }
    } else {
        // PDF counts y from the bottom, so a picture 500 high on a page of 792 starts at 292 to
        // touch the top.
        content = "q\n" + QByteArray::number(fitW) + " 0 0 " + QByteArray::number(fitH) + " 0 " +
                  QByteArray::number(pageH - fitH) + " cm\n/" + imageName + " Do\nQ";
    }
    auto* contents = new TIEPDFStreamObject(content.constData(), content.size());
    IEPDFAddObject(state.Objects, contents);
    state.Contents.push_back(contents);

    auto* xobjects = static_cast<TIEPDFDictionaryObject*>(state.Resources->Get("XObject"));
    xobjects->Set(imageName, new TIEPDFRefObject(image->ObjectNumber, 0));

    auto* mediaBox = new TIEPDFArrayObject;
    for (const int32_t v : {0, 0, pageW, pageH})
        mediaBox->Add(Number(v));
    IEPDFCreatePage(state.Objects, state.Pages, state.Resources, contents->ObjectNumber, mediaBox);
}

// Takes the state over and writes nothing when it is null. The page tree and the info dictionary
// must join Objects before the writing starts; the cross-reference table comes last because it
// lists where each object went.
void FinishPdfDocument(std::unique_ptr<TPdfDocumentState> state, TStream& stream,
                       TIOParamsVals& params) {
    if (!state)
        return;
    IEPDFCreatePages(state->Objects, state->Pages);
    auto* info = new TIEPDFDictionaryObject;
    const std::pair<const char*, const QByteArray*> texts[] = {
        {"Title", &params.PDF_Title},     {"Author", &params.PDF_Author},
        {"Subject", &params.PDF_Subject}, {"Keywords", &params.PDF_Keywords},
        {"Creator", &params.PDF_Creator}, {"Producer", &params.PDF_Producer},
    };
    for (const auto& [key, value] : texts)
        if (!value->isEmpty())
            info->Set(key, new TIEPDFStringObject(*value));
    info->Set(
        "CreationDate",
        new TIEPDFStringObject(
            "D:" +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()));
    IEPDFAddObject(state->Objects, info);
    IEPDFWriteHeader(stream);
    IEPDFWriteObjects(stream, state->Objects);
    IEPDFWriteXRef(stream, state->Objects, *info);
}

// An abort drops the document before FinishPdfDocument, so the stream gets no bytes of it.
void WritePdfStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    std::unique_ptr<TPdfDocumentState> state = CreatePdfDocument();
    AddPdfPage(*state, bitmap, params, progress);
    if (progress.Aborted())
        return;
    FinishPdfDocument(std::move(state), stream, params);
}

// Saves go through the page set-up rather than straight to WritePdfStream; the load and detect
// slots stay empty.
const TIOFormatCodec& PdfFormatCodec() {
    static const TIOFormatCodec codec{
        {},
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WritePdfWithPageSetup(s, b, p, r);
        },
        {}};
    return codec;
}

const TIOFormatCodec& PsFormatCodec() {
    static const TIOFormatCodec codec{{},
                                      [](TStream& s, TIEBitmap& b, TIOParamsVals& p,
                                         TIOProgressRecord& r) { WritePsStream(s, b, p, r); },
                                      {}};
    return codec;
}

} // namespace orbipix
