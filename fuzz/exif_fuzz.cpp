// Drives the EXIF reader with hostile input: the bytes as a JPEG header, as a TIFF file, and as
// the body of an EXIF APP1 segment, then every lookup the program makes on what was read.
// Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <vector>

#include "common/classes.h"
#include "imaging/exif/dexif.h"

namespace {

using namespace orbipix;

void Inspect(TimgData& reader) {
    reader.HasThumbnail();
    if (TImageInfo* info = reader.ExifObj.get()) {
        info->GetDateTime();
        TagValueAsInteger(info, "Orientation");
        TagValueAsInteger(info, "XResolution");
        info->TagText("ExposureTime");
        info->ProcessThumbnail();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TimgData reader(255);
        TMemoryStream stream(std::vector<uint8_t>(data, data + size));
        reader.ReadJpegSections(stream);
        Inspect(reader);
    }
    {
        TimgData reader(255);
        TMemoryStream stream(std::vector<uint8_t>(data, data + size));
        reader.TiffMode = true;
        try {
            reader.ReadTiffHeader(stream);
        } catch (const std::exception&) {
            // The file reader turns this into its error text.
        }
        Inspect(reader);
    }
    if (size <= 65533 - 6) {
        // The bytes as the TIFF structure of an EXIF segment in a JPEG header.
        const size_t length = size + 8;
        std::vector<uint8_t> jpeg = {
            0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length & 0xFF), 'E', 'x',
            'i',  'f',  0,    0};
        jpeg.insert(jpeg.end(), data, data + size);
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        TimgData reader(255);
        TMemoryStream stream(std::move(jpeg));
        reader.ReadJpegSections(stream);
        Inspect(reader);
    }
    return 0;
}
