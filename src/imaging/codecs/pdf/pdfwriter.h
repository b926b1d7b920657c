// The PDF writer (one image per page, each fitted at the top-left corner of its page) and the
// PostScript writer (one image fitted into one Level 2 page), and their registry rows' codecs.
// Both take ie1g and ie24RGB images; the IO component converts any other format first.
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;
class TIEPDFObject;
class TIEPDFDictionaryObject;

// A PDF being assembled page by page: nothing is written before FinishPdfDocument.
class TPdfDocumentState {
public:
    TPdfDocumentState();
    ~TPdfDocumentState();
    TPdfDocumentState(const TPdfDocumentState&) = delete;
    TPdfDocumentState& operator=(const TPdfDocumentState&) = delete;

    std::vector<TIEPDFObject*> Objects; // owned, numbered by position
    std::vector<TIEPDFDictionaryObject*> Pages;
    std::vector<TIEPDFObject*> Images;
    std::vector<TIEPDFObject*> Contents;
    TIEPDFDictionaryObject* Resources; // object 2, shared by every page
    TIEPDFDictionaryObject* Catalog;   // object 1
};

std::unique_ptr<TPdfDocumentState> CreatePdfDocument();
// Where a page laid out by the page set-up puts its image, instead of fitting it at the top-left
// corner: the rectangle in points from the page's bottom-left corner, and text lines drawn in
// Helvetica under it (position in points, size, text).
struct TPdfPagePlacement {
    double X = 0, Y = 0, Width = 0, Height = 0;
    struct TText {
        double X = 0, Y = 0, Size = 8;
        QByteArray Text;
    };
    std::vector<TText> Texts;
};
// Adds the bitmap as a page. An image that cannot be encoded sets the abort flag and adds nothing.
void AddPdfPage(TPdfDocumentState& state, TIEBitmap& bitmap, TIOParamsVals& params,
                TIOProgressRecord& progress, const TPdfPagePlacement* placement = nullptr);
// Writes the whole document at the stream's position; the state is used up. Write errors raise.
void FinishPdfDocument(std::unique_ptr<TPdfDocumentState> state, TStream& stream,
                       TIOParamsVals& params);
void WritePdfStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);

void WritePsStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress);

// A PostScript document assembled page by page in memory: the header first, each page after
// the ones before with the "%%Pages:" count rewritten, the trailer when finished.
struct TPsDocumentState {
    TMemoryStream Doc;
    int64_t PagesAt = 0;    // where the "%%Pages:" line starts
    int64_t ContentEnd = 0; // where the next page (or the trailer) goes
};
std::unique_ptr<TPsDocumentState> CreatePsDocument(TIOParamsVals& params);
// Adds the bitmap (ie1g or ie24RGB) as a page; a refused image sets the abort flag.
void AddPsPage(TPsDocumentState& state, TIEBitmap& bitmap, TIOParamsVals& params,
               TIOProgressRecord& progress);
// Writes the document with its trailer at the stream's position; the state is used up.
void FinishPsDocument(std::unique_ptr<TPsDocumentState> state, TStream& stream);

// Pieces both writers share. IEStartWriterPage refuses (setting the abort flag) an image that
// is empty or neither ie1g nor ie24RGB, else sets BITSPERSAMPLE and SAMPLESPERPIXEL from it and
// the progress step per row.
bool IEStartWriterPage(TIEBitmap& bitmap, TIOParamsVals& params, TIOProgressRecord& progress);
// The rows of a 1-bit image through the CCITT Group 4 or Group 3 two-dimensional encoder, as the
// /CCITTFaxDecode filter with /BlackIs1 true reads them. Raises when the data cannot be made.
QByteArray IECcittRows(TIEBitmap& bitmap, bool group4, TIOProgressRecord& progress);

const TIOFormatCodec& PdfFormatCodec();
const TIOFormatCodec& PsFormatCodec();

} // namespace orbipix
