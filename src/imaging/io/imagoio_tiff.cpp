// TImagoIO: the load, save and page-insertion members of the TIFF format.
#include <cstring>
#include <memory>

#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "imaging/codecs/tiff/tiffilt_write.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/imagoio_frontend.h"

namespace orbipix {

namespace {

// Tells whether a load called now is put off to the I/O thread. The test has to be made before the
// load starts, because its answer decides whether the page count can be read on return.
bool Queued(const TImagoIO& io) {
    return io.Asynchronous && !io.OwnsTargetBitmap() && QThread::currentThread() == io.thread();
}

// Why a page could not be inserted into the TIFF held in data: not one the writer can add to,
// or one whose chain of pages cannot be followed to its end.
QString InsertRefusal(TMemoryStream& data) {
    const uint8_t* bytes = data.Memory();
    // The size test stands first, so that fewer than 8 bytes are refused without looking at them.
    // 42 followed by 0 is the number 42 with its low byte first.
    const bool littleEndian =
        data.Size() >= 8 && bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0;
    if (!littleEndian)
        return QStringLiteral("Pages can only be added to a little-endian TIFF file");
    return QStringLiteral("The chain of pages of this TIFF file loops or leads outside the file");
}

} // namespace

using imagoio::ErrorOf;

int32_t TImagoIO::LoadFromFileTiff(const QString& fileName) {
    const bool queued = Queued(*this);
    LoadFileMember(ioTIFF, fileName);
    // A queued load has not filled params_ yet, so -1 stands for a count that is still unknown.
    return queued ? -1 : params_->ImageCount;
}

int32_t TImagoIO::LoadFromStreamTiff(TStream& stream) {
    if (!StreamHeaders) {
        const bool queued = Queued(*this);
        LoadStreamMember(ioTIFF, stream);
        return queued ? -1 : params_->ImageCount;
    }
    // The lambda enters this method again when the job runs. It holds the stream by reference, so
    // the caller must keep the stream alive until then.
    if (QueueOrSerialise([this, &stream] { LoadFromStreamTiff(stream); }))
        return -1;
    uint8_t header[imagoio::kStreamHeaderSize] = {};
    // Five bytes are compared, so the zero after the four letters counts too. A short read is
    // refused in the same way.
    if (stream.Read(header, imagoio::kStreamHeaderSize) != imagoio::kStreamHeaderSize ||
        std::memcmp(header, "TIFF\0", 5) != 0) {
        Fail(QStringLiteral("The stream does not start with a TIFF header"));
        return 0;
    }
    const uint32_t length = imagoio::StreamHeaderLength(header);
    const int64_t start = stream.Position();
    const std::optional<TIOFormatEntry> entry = FindFileFormatEntry(ioTIFF);
    if (!entry) {
        Fail(QStringLiteral("Unknown image format"));
        return 0;
    }
    LoadStreamFrontEnd(stream, *entry, false, QString());
    // Leaves the stream behind the embedded image wherever the reader stopped: with start 100 and
    // length 5000 it ends at 5100, where the next stored item can follow.
    stream.SetPosition(start + int64_t(length));
    return params_->ImageCount;
}

void TImagoIO::SaveToFileTiff(const QString& fileName) {
    // Comes before the queueing, so for a queued save it already runs in the calling thread.
    PrepareExifForSave();
    if (QueueOrSerialise([this, fileName] { SaveToFileTiff(fileName); }, TJobKind::Save))
        return;
    SaveFrontEnd(imagoio::EntryOf(ioTIFF), nullptr, fileName, sfAnyFormat, false);
}

void TImagoIO::SaveToStreamTiff(TStream& stream) {
    if (QueueOrSerialise([this, &stream] { SaveToStreamTiff(stream); }, TJobKind::Save))
        return;
    SaveStreamWithHeader(stream, ioTIFF, "TIFF", sfAnyFormat);
}

int32_t TImagoIO::InsertToFileTiff(const QString& fileName) {
    if (QueueOrSerialise([this, fileName] { InsertToFileTiff(fileName); }, TJobKind::Save))
        return -1;
    // Counts as failed until the new file exists.
    abort_ = true;
    SetError({});
    if (!PrepareTarget()) {
        Fail(QStringLiteral("There is no image to save"));
        return 0;
    }
    TIEBitmap& target = *WorkTarget();
    std::unique_ptr<TIEBitmap> copy;
    TMemoryStream data;
    try {
        // The writer is given 24-bit or 1-bit pixels. Other formats are converted in a copy, so
        // that the caller's bitmap keeps its own format.
        if (target.PixelFormat() != ie24RGB && target.PixelFormat() != ie1g) {
            copy = std::make_unique<TIEBitmap>();
            copy->Assign(&target);
            copy->ConvertToPixelFormat(ie24RGB);
        }
        std::unique_ptr<TTntFileStream> source = TTntFileStream::CreateRetryRead(fileName);
        data.LoadFromStream(*source);
    } catch (const std::exception& e) {
        SetError(ErrorOf(e));
        DoFinishWork();
        // A file that cannot be read is reported and also thrown on, while an error in the writing
        // step below ends in the error text and a result of 0.
        throw;
    }
    // Replaces the provisional failure set above with the real cancel state, so that a cancel
    // asked for earlier still stops the file from being replaced.
    abort_ = cancel_.load();
    int32_t pages = 0;
    try {
        // The page is added to a copy, which replaces the file only when whole: an interrupted
        // or refused insertion leaves the old file as it was.
        TIOProgressRecord progress = MakeProgress();
        pages = WriteTiffStream(data, true, copy ? copy.get() : &target, progress, *params_);
        if (pages == 0)
            SetError(InsertRefusal(data));
        // Checked again after the writer has run: a cancel during the insertion drops the finished
        // copy.
        if (pages > 0 && !abort_) {
            std::unique_ptr<TTntFileStream> file = TTntFileStream::CreateRetryWrite(fileName);
            file->WriteBuffer(data.Memory(), data.Size());
            file->Commit();
        }
    } catch (const std::exception& e) {
        abort_ = true;
        SetError(ErrorOf(e));
    }
    if (abort_ || pages == 0) {
        // A cancelled insertion may have a page count already. It is reset to 0, since the file on
        // disk did not change, and the general message is used just where no closer reason was
        // recorded.
        abort_ = true;
        pages = 0;
        if (ErrorText().isEmpty())
            SetError(QStringLiteral("The page could not be added to %1").arg(fileName));
    }
    DoFinishWork();
    return pages;
}

} // namespace orbipix
