// TImagoIO: the PostScript and PDF front ends, and the multi-page PDF document it keeps open.
#include "common/tntfilestream.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/imagoio_frontend.h"

namespace orbipix {

void TImagoIO::SaveToFilePS(const QString& fileName) {
    SaveFileMember(ioPS, fileName, sf24Or1);
}
void TImagoIO::SaveToStreamPS(TStream& stream) {
    SaveStreamMember(ioPS, stream, sf24Or1);
}
void TImagoIO::SaveToFilePDF(const QString& fileName) {
    SaveFileMember(ioPDF, fileName, sf24Or1);
}
void TImagoIO::SaveToStreamPDF(TStream& stream) {
    SaveStreamMember(ioPDF, stream, sf24Or1);
}

void TImagoIO::CreatePDFFile(const QString& fileName) {
    ClosePDFFile();
    abort_ = false;
    SetError({});
    pdfFile_ = TTntFileStream::CreateRetryWrite(fileName);
    pdfDocument_ = CreatePdfDocument();
}

void TImagoIO::SaveToPDF() {
    // No DoFinishWork: the pages of a document are one piece of work, ended by ClosePDFFile.
    abort_ = true;
    if (!pdfDocument_)
        return SetError(QStringLiteral("No PDF document is open"));
    if (!PrepareTarget())
        return SetError(QStringLiteral("There is no image to save"));
    abort_ = false;
    try {
        TIEBitmap& target = *WorkTarget();
        std::unique_ptr<TIEBitmap> copy;
        if (target.PixelFormat() != ie24RGB && target.PixelFormat() != ie1g)
            copy = bmpfilt::ConvertedCopy(target, ie24RGB);
        TIOProgressRecord progress = MakeProgress();
        AddPdfPage(*pdfDocument_, copy ? *copy : target, *params_, progress);
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(imagoio::ErrorOf(e));
    }
    if (abort_ && ErrorText().isEmpty())
        SetError(QStringLiteral("The page could not be added to the PDF document"));
}

void TImagoIO::ClosePDFFile() {
    if (!pdfDocument_)
        return;
    std::unique_ptr<TTntFileStream> file = std::move(pdfFile_);
    bool failed = false;
    try {
        FinishPdfDocument(std::move(pdfDocument_), *file, *params_);
        file->Commit();
    } catch (const std::exception& e) {
        failed = true;
        SetError(imagoio::ErrorOf(e));
    }
    if (failed) {
        // A document that could not be written whole leaves the old file, not a truncated one.
        try {
            file->Discard();
        } catch (const std::exception&) {
            // The failure is set above and the named file is untouched; at worst a temporary copy
            // stays beside it.
        }
        abort_ = true;
    }
    pdfDocument_.reset();
}

} // namespace orbipix
