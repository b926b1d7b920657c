/*
 * Finds the ISO text and the date a photo was taken. GetDateTaken picks a reader by file format:
 * JPEG files go through the segment reader, TIFF-structured and HEIF files through a search for a
 * TIFF header whose date tags are then read. Both readers report 0 for "no date" and catch their
 * own exceptions, which lets GetDateTaken fall back to the file's modification time.
 */
#include "imaging/exif/exifvalues.h"

#include <QFileInfo>

#include "common/tntfilestream.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/exif/dexif.h"
#include "imaging/exif/exifblock.h"
#include "imaging/exif/exiftexts.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

QByteArray IsoSpeedText(const TIOParamsVals& params) {
    try {
        const int32_t iso = params.GetExifISOSpeedRating(0);
        if (iso > 0)
            return "ISO " + QByteArray::number(iso);
        // The maker note is consulted only when the standard rating is not positive. The count
        // test makes sure that element 16 exists before it is read.
        const TIETagsHandler& note = params.EXIF_MakerNote;
        if (!params.EXIF_Make.toUpper().contains("CANON") || !note.TagExists(1) ||
            note.GetTagCount(1) <= 32)
            return {};
        switch (note.GetIntegerTag(1, 16)) {
        case 15:
            return "Auto";
        case 16:
            return "ISO 50";
        case 17:
            return "ISO 100";
        case 18:
            return "ISO 200";
        case 19:
            return "ISO 400";
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

TDateTime ExifDateTaken(const QString& fileName) {
    try {
        TimgData reader(255);
        reader.ReadIccSwitch = false;
        reader.ProcessFile(fileName);
        if (reader.HasExifSegment() && reader.ExifObj) {
            const double taken = reader.ExifObj->GetDateTime();
            if (taken > 0)
                return taken;
        }
    } catch (const std::exception&) {
        // Unreadable EXIF has no date taken: 0 below.
    }
    return 0;
}

TDateTime ExifDateTakenFromTiffBlock(const QString& fileName) {
    try {
        auto file = TTntFileStream::CreateRetryRead(fileName);
        int64_t offset = IEFindTIFFHeader(*file);
        const auto row = FindFileFormatByExt(QFileInfo(fileName).suffix());
        // The second search may go through the whole file, so it is kept to HEIF files below
        // 50,000,000 bytes.
        if (offset < 0 && row && row->FileType == ioHEIF && file->Size() < 50000000) {
            file->SetPosition(0);
            offset = IEFindExifTIFF(*file);
        }
        if (offset < 0)
            return 0;
        // The tag reader starts at the stream's position, which must therefore be the header just
        // found.
        file->SetPosition(offset);
        TIOParamsVals params;
        int32_t pages = 0;
        ReadTiffDateTimeTags(*file, pages, &params);
        QByteArray text = params.EXIF_DateTimeOriginal;
        if (text.trimmed().isEmpty())
            text = params.EXIF_DateTime.trimmed().isEmpty() ? QByteArray() : params.EXIF_DateTime;
        // A full date has 19 characters; shorter texts and unset ones such as "0000:00:00
        // 00:00:00" give 0.
        if (text.size() > 18 && !text.startsWith('0'))
            return ParseExifDateTime(text);
    } catch (const std::exception&) {
        // An unreadable TIFF block has no date taken: 0 below.
    }
    return 0;
}

TDateTime GetDateTaken(const QString& fileName) {
    try {
        const QFileInfo info(fileName);
        const QString ext = info.suffix().isEmpty() ? QString() : u'.' + info.suffix().toUpper();
        const auto row = FindFileFormatByExt(ext);
        const int32_t code = row ? row->FileType : ioUnknown;
        double taken = 0;
        if (code == ioJPEG)
            taken = ExifDateTaken(fileName);
        else if (code == ioHEIF || code == ioTIFF || IsCameraRawExtension(ext))
            taken = ExifDateTakenFromTiffBlock(fileName);
        // Formats without a reader, photos without a date and unreadable EXIF all arrive here with
        // 0 and get the file time.
        if (taken > 0)
            return taken;
        return GetFileModifiedTime(fileName);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace orbipix
