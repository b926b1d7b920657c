// TImagoIO: the save dispatch by extension, the save frame, and the load and save members of the
// BMP, ICO, CUR, PNM, WBMP, PNG and GIF formats, and the insertion of DCX pages.
#include <memory>

#include <QFileInfo>

#include "common/exceptions.h"
#include "common/filesave.h"
#include "common/tntfilestream.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/codecs/pcx/pcxfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/imagoio_frontend.h"

namespace orbipix {

namespace {

using imagoio::EntryOf;
using imagoio::ErrorOf;

// A copy of the image in 24 bits with its alpha channel; null when the image can be written as
// it is.
std::unique_ptr<TIEBitmap> CopyForWriter(TIEBitmap& image, TIOSaveFormats formats) {
    // Null tells the caller to write the original image. An ieRGB48 picture goes out as it is
    // under sf24Or1Or48, but under sf24Or1 it gets a 24-bit copy; sfAnyFormat never makes a copy,
    // whatever the pixel format.
    const TIEPixelFormat pf = image.PixelFormat();
    if (formats == sfAnyFormat || pf == ie24RGB || pf == ie1g ||
        (formats == sf24Or1Or48 && pf == ieRGB48))
        return nullptr;
    return bmpfilt::ConvertedCopy(image, ie24RGB);
}

// The formats whose own file member the save dispatch calls; which extensions reach them is
// the registry's (each row's extensions and save extensions).
struct TFileSaver {
    int32_t fileType;
    void (TImagoIO::*member)(const QString&);
};

// A writable format without a row here takes the generic path at the end of SaveToFile, which
// passes sf24Or1. A member listed here chooses its own set of pixel formats instead.
const TFileSaver kFileSavers[] = {
    {ioBMP, &TImagoIO::SaveToFileBmp},   {ioPXM, &TImagoIO::SaveToFilePxm},
    {ioICO, &TImagoIO::SaveToFileIco},   {ioWBMP, &TImagoIO::SaveToFileWbmp},
    {ioJPEG, &TImagoIO::SaveToFileJpeg}, {ioPNG, &TImagoIO::SaveToFilePng},
    {ioGIF, &TImagoIO::SaveToFileGif},   {ioTIFF, &TImagoIO::SaveToFileTiff},
};

} // namespace

// ---- loads ------------------------------------------------------------------------------

void TImagoIO::LoadFileMember(int32_t fileType, const QString& fileName) {
    // A true result means the call has been taken over, and the lambda later enters this same
    // member again. It holds the file name by value, so the caller's string may be gone by then.
    if (QueueOrSerialise([this, fileType, fileName] { LoadFileMember(fileType, fileName); }))
        return;
    const TIOFormatEntry entry = EntryOf(fileType);
    // There is no try here, so an exception raised while opening the file leaves the member before
    // LoadStreamFrontEnd starts.
    auto file = TTntFileStream::CreateRetryRead(fileName);
    LoadStreamFrontEnd(*file, entry, true, fileName);
}

void TImagoIO::LoadStreamMember(int32_t fileType, TStream& stream) {
    // The stream is captured by reference, unlike a file name: the caller must keep it alive until
    // a queued load has run.
    if (QueueOrSerialise([this, fileType, &stream] { LoadStreamMember(fileType, stream); }))
        return;
    LoadStreamFrontEnd(stream, EntryOf(fileType), false, QString());
}

void TImagoIO::LoadFromFileBmp(const QString& fileName) {
    LoadFileMember(ioBMP, fileName);
}
void TImagoIO::LoadFromStreamBmp(TStream& stream) {
    LoadStreamMember(ioBMP, stream);
}
void TImagoIO::LoadFromFileIco(const QString& fileName) {
    LoadFileMember(ioICO, fileName);
}
void TImagoIO::LoadFromStreamIco(TStream& stream) {
    LoadStreamMember(ioICO, stream);
}
void TImagoIO::LoadFromFileCur(const QString& fileName) {
    LoadFileMember(ioCUR, fileName);
}
void TImagoIO::LoadFromStreamCur(TStream& stream) {
    LoadStreamMember(ioCUR, stream);
}
void TImagoIO::LoadFromFilePxm(const QString& fileName) {
    LoadFileMember(ioPXM, fileName);
}
void TImagoIO::LoadFromStreamPxm(TStream& stream) {
    LoadStreamMember(ioPXM, stream);
}
void TImagoIO::LoadFromFileWbmp(const QString& fileName) {
    LoadFileMember(ioWBMP, fileName);
}
void TImagoIO::LoadFromStreamWbmp(TStream& stream) {
    LoadStreamMember(ioWBMP, stream);
}
void TImagoIO::LoadFromFilePng(const QString& fileName) {
    LoadFileMember(ioPNG, fileName);
}
void TImagoIO::LoadFromStreamPng(TStream& stream) {
    LoadStreamMember(ioPNG, stream);
}
void TImagoIO::LoadFromFileGif(const QString& fileName) {
    LoadFileMember(ioGIF, fileName);
}
void TImagoIO::LoadFromStreamGif(TStream& stream) {
    LoadStreamMember(ioGIF, stream);
}

// ---- saves ------------------------------------------------------------------------------

void TImagoIO::SaveFrontEnd(const TIOFormatEntry& entry, TStream* stream, const QString& fileName,
                            TIOSaveFormats formats, bool generic) {
    // A save to a file counts as failed until its file exists.
    abort_ = stream == nullptr || cancel_.load();
    // Clearing the old text matters further down, where an empty error text after an abort means
    // that this save gave no reason of its own.
    SetError({});
    if (!PrepareTarget())
        return Fail(QStringLiteral("There is no image to save"));
    TIEBitmap& target = *WorkTarget();
    std::unique_ptr<TIEBitmap> copy;
    // The conversion comes before the file is opened, so a picture that cannot be converted fails
    // without a file having been created.
    try {
        copy = CopyForWriter(target, formats);
    } catch (const std::exception& e) {
        return Fail(ErrorOf(e));
    }
    std::unique_ptr<TTntFileStream> file;
    // A null stream is the sign for a save to a file: the frame then creates, commits or discards
    // the file itself. With a caller's stream none of these steps happen, and whatever was written
    // stays in it.
    if (!stream) {
        try {
            file = TTntFileStream::CreateRetryWrite(fileName);
        } catch (const std::exception& e) {
            // A file that cannot be created raises out of the member, after the frame's end.
            SetError(ErrorOf(e));
            DoFinishWork();
            throw;
        }
        stream = file.get();
        // Now that the file is open, the failure assumed at the start is withdrawn and only a
        // cancel request still counts.
        abort_ = cancel_.load();
    }
    // Only the generic path of SaveToFile records the name and type in the parameters, and does so
    // before the writer receives them. The format members pass false and leave both fields alone.
    if (generic) {
        params_->FileName = fileName;
        params_->FileType = entry.FileType;
    }
    try {
        TIOProgressRecord progress = MakeProgress();
        entry.WriteProc(*stream, copy ? *copy : target, *params_, progress);
        // A file replaces the old one only when it was written whole.
        if (file && !abort_)
            file->Commit();
    } catch (const std::exception& e) {
        // Unlike a failure to create the file, an exception from the writer or from Commit does
        // not leave the member; callers learn of it through abort_ and the error text.
        abort_ = true;
        SetError(ErrorOf(e));
    }
    // This covers a cancel, a writer that stopped, and an exception, including one thrown by
    // Commit.
    if (file && abort_)
        file->Discard();
    // A writer can stop without throwing, and a cancel brings no text either; an exception's own
    // message is kept.
    if (abort_ && ErrorText().isEmpty())
        SetError(QStringLiteral("The %1 image could not be written").arg(entry.FullName));
    DoFinishWork();
}

void TImagoIO::SaveFileMember(int32_t fileType, const QString& fileName, TIOSaveFormats formats) {
    if (QueueOrSerialise(
            [this, fileType, fileName, formats] { SaveFileMember(fileType, fileName, formats); },
            TJobKind::Save))
        return;
    SaveFrontEnd(EntryOf(fileType), nullptr, fileName, formats, false);
}

void TImagoIO::SaveStreamMember(int32_t fileType, TStream& stream, TIOSaveFormats formats) {
    if (QueueOrSerialise(
            [this, fileType, &stream, formats] { SaveStreamMember(fileType, stream, formats); },
            TJobKind::Save))
        return;
    SaveFrontEnd(EntryOf(fileType), &stream, QString(), formats, false);
}

// Frames the picture with an optional header whose length is known only after writing: space is
// reserved first, then filled in by going back. The stream must therefore allow its position to be
// set, and tag must point to at least four characters.
void TImagoIO::SaveStreamWithHeader(TStream& stream, int32_t fileType, const char* tag,
                                    TIOSaveFormats formats, bool onlyWhenWritten) {
    // The setting is read once, so that reserving the space and filling it in follow the same
    // decision even if the property changes during the save.
    const bool withHeader = StreamHeaders;
    const int64_t start = stream.Position();
    if (withHeader) {
        const uint8_t placeholder[imagoio::kStreamHeaderSize] = {};
        stream.WriteBuffer(placeholder, imagoio::kStreamHeaderSize);
    }
    SaveFrontEnd(EntryOf(fileType), &stream, QString(), formats, false);
    // With onlyWhenWritten set, an aborted save keeps the zero placeholder; without it the header
    // is filled in even after an abort.
    if (withHeader && !(onlyWhenWritten && abort_)) {
        const int64_t end = stream.Position();
        // The header itself is not counted, and start need not be zero, so pictures can follow
        // other data in one stream.
        const auto length = uint32_t(end - start - imagoio::kStreamHeaderSize);
        uint8_t header[imagoio::kStreamHeaderSize] = {};
        for (int i = 0; i < 4; ++i) {
            header[i] = uint8_t(tag[i]);
            // The length is stored low byte first in bytes 8 to 11: 0x00012345 becomes 45 23 01
            // 00. Bytes 4 to 7 stay zero.
            header[8 + i] = uint8_t(length >> (8 * i));
        }
        stream.SetPosition(start);
        stream.WriteBuffer(header, imagoio::kStreamHeaderSize);
        // Going back to the end lets the next write follow the picture instead of overwriting it
        // just behind the header.
        stream.SetPosition(end);
    }
}

void TImagoIO::SaveToFileBmp(const QString& fileName) {
    SaveFileMember(ioBMP, fileName, sfAnyFormat);
}
void TImagoIO::SaveToStreamBmp(TStream& stream) {
    SaveStreamMember(ioBMP, stream, sfAnyFormat);
}
void TImagoIO::SaveToFileIco(const QString& fileName) {
    SaveFileMember(ioICO, fileName, sf24Or1);
}
// Files can keep ieRGB48 pixels, whereas the stream member below passes sf24Or1 and so has such a
// picture converted to 24 bits.
void TImagoIO::SaveToFilePxm(const QString& fileName) {
    SaveFileMember(ioPXM, fileName, sf24Or1Or48);
}
void TImagoIO::SaveToStreamPxm(TStream& stream) {
    SaveStreamMember(ioPXM, stream, sf24Or1);
}
void TImagoIO::SaveToFileWbmp(const QString& fileName) {
    SaveFileMember(ioWBMP, fileName, sf24Or1);
}
void TImagoIO::SaveToStreamWbmp(TStream& stream) {
    SaveStreamMember(ioWBMP, stream, sf24Or1);
}
void TImagoIO::SaveToFilePng(const QString& fileName) {
    SaveFileMember(ioPNG, fileName, sfAnyFormat);
}
void TImagoIO::SaveToStreamPng(TStream& stream) {
    SaveStreamMember(ioPNG, stream, sfAnyFormat);
}
void TImagoIO::SaveToFileGif(const QString& fileName) {
    SaveFileMember(ioGIF, fileName, sfAnyFormat);
}
void TImagoIO::SaveToStreamGif(TStream& stream) {
    SaveStreamMember(ioGIF, stream, sfAnyFormat);
}

void TImagoIO::SaveToFile(const QString& fileName) {
    if (fileName.isEmpty()) {
        abort_ = true;
        SetError(QStringLiteral("No file name"));
        return;
    }
    // Lower case makes PHOTO.PNG and photo.png find the same format.
    const QString ext = ExtractFileExt(fileName).toLower();
    const std::optional<TIOFormatEntry> entry = FindSaveFormatByExt(ext);
    if (!entry || !entry->CanWrite()) {
        // Refused before anything is created: the disk is not touched.
        abort_ = true;
        SetError(entry ? QStringLiteral("Writing %1 files is not supported").arg(entry->FullName)
                       : QStringLiteral("The file type of %1 is not known").arg(fileName));
        return;
    }
    // Every extension of a format that has a member of its own goes to that member.
    for (const TFileSaver& saver : kFileSavers)
        if (saver.fileType == entry->FileType) {
            (this->*saver.member)(fileName);
            // The member does its own queueing, so this hand-over comes before the
            // QueueOrSerialise call below; the save is not queued twice.
            return;
        }
    // A queued run starts SaveToFile from the top and looks the format up again, which is why only
    // the name is captured.
    if (QueueOrSerialise([this, fileName] { SaveToFile(fileName); }, TJobKind::Save))
        return;
    SaveFrontEnd(*entry, nullptr, fileName, sf24Or1, true);
}

// ---- DCX pages --------------------------------------------------------------------------

void TImagoIO::WriteDcx(TStream& stream) {
    if (QueueOrSerialise([this, &stream] { WriteDcx(stream); }, TJobKind::Save))
        return;
    // This is a local copy, so replacing its WriteProc affects this call alone and leaves the
    // registered DCX writer as it is.
    TIOFormatEntry entry = EntryOf(ioDCX);
    entry.WriteProc = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
        InsertDcxPage(s, b, p, r);
    };
    SaveFrontEnd(entry, &stream, QString(), sf24Or1, false);
}

void TImagoIO::InsertPageToFileDcx(const QString& fileName) {
    if (QueueOrSerialise([this, fileName] { InsertPageToFileDcx(fileName); }, TJobKind::Save))
        return;
    abort_ = cancel_.load();
    SetError({});
    if (!PrepareTarget())
        return Fail(QStringLiteral("There is no image to save"));
    // The file is rebuilt in memory and takes the place of the old one only when written whole,
    // so an insertion that fails leaves the file as it was.
    TMemoryStream pages;
    try {
        if (QFileInfo::exists(fileName)) {
            // The reader is destroyed at the end of this block, so the file is closed again before
            // SaveFileWhole replaces it. If the file does not exist, pages stays empty and the
            // insertion starts from nothing.
            auto file = TTntFileStream::CreateRetryRead(fileName);
            pages.CopyFrom(*file, 0);
        }
        TIEBitmap& target = *WorkTarget();
        std::unique_ptr<TIEBitmap> copy = CopyForWriter(target, sf24Or1);
        TIOProgressRecord progress = MakeProgress();
        InsertDcxPage(pages, copy ? *copy : target, *params_, progress);
        QString why;
        // abort_ is tested first, so a cancelled insertion never reaches the disk and falls
        // through to the message after the try block.
        if (!abort_ && !SaveFileWhole(fileName,
                                      QByteArray(reinterpret_cast<const char*>(pages.Memory()),
                                                 static_cast<qsizetype>(pages.Size())),
                                      &why))
            return Fail(why);
    } catch (const std::exception& e) {
        return Fail(ErrorOf(e));
    }
    if (abort_)
        return Fail(QStringLiteral("The page could not be inserted into %1").arg(fileName));
    DoFinishWork();
}

} // namespace orbipix
