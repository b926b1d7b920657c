// The PostScript Level 2 writer: one image fitted into one page, its data ASCII85 text behind
// run-length, CCITT fax or DCT filters. Every text line ends with CR LF.
#include <QDateTime>
#include <QLocale>

#include "common/exceptions.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

QByteArray Num(int64_t value) {
    return QByteArray::number(static_cast<qlonglong>(value));
}

// The characters of ASCII85 text that count as data: not the line breaks nor the end marker.
int64_t DataCharacters(const QByteArray& text) {
    // The end marker is taken off as two characters: "ab", CR LF, "cd~>" counts six and gives 4.
    int64_t n = 0;
    for (const char c : text)
        if (c != '\r' && c != '\n')
            ++n;
    return n - (text.contains("~>") ? 2 : 0);
}

QByteArray Ascii85(const QByteArray& bytes) {
    return IEASCII85Encode(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

// Six columns for counts of up to six digits, so the "%%Pages:" line keeps its length and can be
// overwritten in place: 7 and 120 take the same space.
QByteArray PaddedCount(int64_t count) {
    return Num(count).leftJustified(6, ' ');
}

QByteArray CreationDate() {
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    return (locale.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
            locale.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
            now.toString(QStringLiteral("dd HH:mm:ss yyyy")))
        .toLocal8Bit();
}

} // namespace

// Writes the header into memory and remembers two places: where the page count stands and where
// the first page goes. The BoundingBox ends at the paper size less one, 611 and 791 for 612 x 792.
// The dictionary opened by "10 dict begin" is closed by FinishPsDocument.
std::unique_ptr<TPsDocumentState> CreatePsDocument(TIOParamsVals& params) {
    auto state = std::make_unique<TPsDocumentState>();
    TMemoryStream& doc = state->Doc;
    const int32_t pageW = params.PS_PaperWidth, pageH = params.PS_PaperHeight;
    IEWriteLine(doc, "%!PS-Adobe-3.0");
    IEWriteLine(doc, "%%Creator: Imago by VuRarirazaro");
    IEWriteLine(doc, "%%Title: " + params.PS_Title);
    IEWriteLine(doc, "%%CreationDate: " + CreationDate());
    IEWriteLine(doc, "%%DocumentData: Clean7Bit");
    IEWriteLine(doc, "%%LanguageLevel: 2");
    state->PagesAt = doc.Position();
    IEWriteLine(doc, "%%Pages: " + PaddedCount(0));
    IEWriteLine(doc, "%%BoundingBox: 0 0 " + Num(pageW - 1) + ' ' + Num(pageH - 1));
    for (const char* line : {"%%EndComments", "%%BeginProlog", "10 dict begin", "%%EndProlog"})
        IEWriteLine(doc, line);
    state->ContentEnd = doc.Position();
    return state;
}

// Raises the page count in the header, then appends the page at ContentEnd: its place on the
// paper, the operands of the image operator, the filters and the data. Only a finished page moves
// ContentEnd on.
void AddPsPage(TPsDocumentState& state, TIEBitmap& bitmap, TIOParamsVals& params,
               TIOProgressRecord& progress) {
    if (!IEStartWriterPage(bitmap, params, progress))
        return;
    TMemoryStream& doc = state.Doc;
    const int64_t pagesAt = state.PagesAt;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const bool bilevel = bitmap.PixelFormat() == ie1g;
    const int32_t pageW = params.PS_PaperWidth, pageH = params.PS_PaperHeight;
    // A 1-bit image cannot go through the DCT filter: it is written with Group 4 instead.
    const int compression = bilevel && params.PS_Compression == 3 ? 1 : params.PS_Compression;

    // The page count line is read back and rewritten with one more.
    char pagesLine[15] = {};
    doc.SetPosition(pagesAt);
    doc.ReadBuffer(pagesLine, sizeof pagesLine);
    bool ok = false;
    // The count starts after the nine characters of "%%Pages: "; with "0" read for the first page,
    // the line becomes 1.
    int64_t count = QByteArray(pagesLine + 9, 5).trimmed().toLongLong(&ok);
    if (!ok)
        count = 1;
    ++count;
    doc.SetPosition(pagesAt);
    IEWriteLine(doc, "%%Pages: " + PaddedCount(count));
    // The header rewrite has moved the position, so it returns to the end of the last page before
    // anything is added.
    doc.SetPosition(state.ContentEnd);
    IEWriteLine(doc, "%%Page: " + Num(count) + ' ' + Num(count));
    // The origin goes to the top-left corner and the height is scaled by a negative number, so the
    // first row of the picture lies at the top; a picture fitted to 600 x 400 gets "600 -400
    // scale".
    IEWriteLine(doc, "0 " + Num(pageH) + " translate");
    int32_t fitW = w, fitH = h;
    IEFitSizeKeepAspect(fitW, fitH, pageW, pageH);
    IEWriteLine(doc, Num(fitW) + " -" + Num(fitH) + " scale");
    // Width, height, bits and the matrix stay on the PostScript stack until image or colorimage
    // takes them, so their order and their place before the data source are fixed.
    IEWriteLine(doc, Num(w) + ' ' + Num(h) + ' ' + Num(params.BitsPerSample));
    IEWriteLine(doc, "[ " + Num(w) + " 0 0 " + Num(h) + " 0 0 ]");

    QByteArray encoded;
    int64_t characters = 0;
    if (bilevel) {
        QByteArray raw;
        // With DCT turned into 1 above, 0 is run-length, 1 is Group 4 and other values are Group
        // 3.
        if (compression == 0) {
            const auto rowBytes = static_cast<qsizetype>((w + 7) / 8);
            QByteArray rows;
            rows.reserve(rowBytes * h);
            for (int32_t y = 0; y < h; ++y) {
                rows.append(reinterpret_cast<const char*>(bitmap.Scanline(y)), rowBytes);
                progress.ReportRow(y);
            }
            raw = IEPackBitsEncode(reinterpret_cast<const uint8_t*>(rows.constData()), rows.size());
        } else {
            // Whole groups of four bytes for the ASCII85 text.
            raw = IECcittRows(bitmap, compression == 1, progress);
            while (raw.size() % 4 != 0)
                raw.append('\0');
        }
        encoded = Ascii85(raw);
        characters = DataCharacters(encoded);
        if (compression == 0) {
            IEWriteLine(doc, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
        } else {
            IEWriteLine(doc, "currentfile /ASCII85Decode filter << /K " +
                                 QByteArray(compression == 1 ? "-1" : "1") +
                                 " /BlackIs1 true /Columns " + Num(w) + " /Rows " + Num(h) +
                                 " /EndOfLine false /Uncompressed true /EncodedByteAlign false "
                                 "/EndOfBlock false >> /CCITTFaxDecode filter");
        }
        IEWriteLine(doc, "%%BeginData:      " + Num(characters) + " ASCII Bytes");
        IEWriteLine(doc, "image");
    } else if (compression == 3) {
        TMemoryStream jpeg;
        WriteJpegStream(jpeg, bitmap, params, progress);
        if (progress.Aborted())
            return;
        encoded = IEASCII85Encode(jpeg.Memory(), jpeg.Size());
        characters = DataCharacters(encoded);
        IEWriteLine(doc, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
        // One source delivers the three colours interleaved, as the JPEG decoder puts them out.
        IEWriteLine(doc, "false 3");
        IEWriteLine(doc, "%%BeginData:      " + Num(characters) + " ASCII Bytes");
        IEWriteLine(doc, "colorimage");
    } else {
        std::vector<uint8_t> plane(static_cast<size_t>(w));
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* bgr = bitmap.Scanline(y);
            // Each row becomes three pieces, red, green and blue, each encoded on its own. The
            // three procedures below read one piece each in the same order, so the two orders must
            // match.
            for (const int channel : {2, 1, 0}) {
                for (int32_t x = 0; x < w; ++x)
                    plane[static_cast<size_t>(x)] = bgr[x * 3 + channel];
                const QByteArray packed =
                    IEPackBitsEncode(plane.data(), static_cast<int64_t>(plane.size()));
                const QByteArray piece = Ascii85(packed);
                characters += DataCharacters(piece);
                encoded += piece;
            }
            progress.ReportRow(y);
        }
        for (const char* s : {"rstr", "gstr", "bstr"})
            IEWriteLine(doc, '/' + QByteArray(s) + ' ' + Num(w) + " string def");
        // Each call of a procedure opens new filters on the file and fills its string with one row
        // of one colour, w bytes.
        for (const char* s : {"rstr", "gstr", "bstr"})
            IEWriteLine(doc, "{currentfile /ASCII85Decode filter /RunLengthDecode filter " +
                                 QByteArray(s) + " readstring pop}");
        // true says that the three colours come from three sources.
        IEWriteLine(doc, "true 3");
        IEWriteLine(doc, "%%BeginData:      " + Num(characters) + " ASCII Bytes");
        IEWriteLine(doc, "colorimage");
    }
    // The data has to follow the operator line at once, as currentfile reads on from there.
    doc.WriteBuffer(encoded.constData(), encoded.size());
    IEWriteLine(doc, "%%EndData");
    IEWriteLine(doc, "showpage");
    state.ContentEnd = doc.Position();
}

// Puts the trailer after the last finished page; its "end" closes the dictionary opened in the
// header. The stream gets the document in one write, and a null state writes nothing.
void FinishPsDocument(std::unique_ptr<TPsDocumentState> state, TStream& stream) {
    if (!state)
        return;
    TMemoryStream& doc = state->Doc;
    doc.SetPosition(state->ContentEnd);
    for (const char* line : {"%%Trailer", "end", "%%EOF"})
        IEWriteLine(doc, line);
    stream.WriteBuffer(doc.Memory(), doc.Size());
}

// An aborted page drops the document, so the stream stays as it was.
void WritePsStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress) {
    std::unique_ptr<TPsDocumentState> state = CreatePsDocument(params);
    AddPsPage(*state, bitmap, params, progress);
    if (progress.Aborted())
        return;
    FinishPsDocument(std::move(state), stream);
}

} // namespace orbipix
