// Drives the readers of the registry, the EXIF block readers and searches, and the TIFF page
// insertion (which walks the directories of the file it adds to) with hostile input. The format is
// the one content detection finds; when it finds none that can be read, the first row whose own
// probe recognises the data (PNM has only its magic), and WBMP, which has no signature, when none
// does. Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>

#include "common/classes.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/codecs/tiff/tiffilt_write.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"

namespace {

using namespace orbipix;

std::optional<TIOFormatEntry> ChooseReader(TStream& stream) {
    std::optional<TIOFormatEntry> entry = FindFileFormatEntry(DetectStreamFormat(stream));
    if (entry && entry->CanRead())
        return entry;
    for (const TIOFormatEntry& e : FileFormatEntries())
        if (e.CanRead() && e.TryProc && e.TryProc(stream))
            return e;
    return FindFileFormatEntry(ioWBMP);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A hostile size fails as a refused allocation rather than exhausting memory.
    limits::MaxAllocation = int64_t{64} << 20;
    {
        // The EXIF entry point that the other formats hand their blocks to.
        TIOParamsVals exif;
        ReadExifBlock(data, int64_t(size), exif);
        QByteArray app1("Exif\0\0", 6);
        app1.append(reinterpret_cast<const char*>(data), qsizetype(size));
        TIOParamsVals block;
        IELoadExifFromAPP1(app1.constData(), app1.size(), block);
        TMemoryStream search(std::vector<uint8_t>(data, data + size));
        IEFindTIFFHeader(search);
        IEFindExifTIFF(search);
    }
    if (size >= 2 && data[0] == 'I' && data[1] == 'I') {
        // A page added to the file: the walk must end, and only the file's end may grow.
        TMemoryStream file(std::vector<uint8_t>(data, data + size));
        TIEBitmap page(3, 2, ie24RGB);
        page.Fill(0x808080);
        TIOParamsVals params;
        params.TIFF_ImageIndex = size > 2 ? data[2] % 5 : 0;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        WriteTiffStream(file, true, &page, progress, params);
    }
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    const std::optional<TIOFormatEntry> chosen = ChooseReader(stream);
    if (!chosen || !chosen->CanRead())
        return 0;
    for (bool paramsOnly : {true, false}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        stream.SetPosition(0);
        try {
            chosen->ReadProc(stream, bitmap, params, paramsOnly, progress);
            // A picture read incomplete is shown as far as it was read: it must be there.
            if (!paramsOnly && params.ReadIncomplete && !abort.load() &&
                (bitmap.Width() < 1 || bitmap.Height() < 1))
                std::abort();
        } catch (const std::exception&) {
            // Readers may raise on bad input; only crashes and hangs are faults here.
        }
    }
    return 0;
}
