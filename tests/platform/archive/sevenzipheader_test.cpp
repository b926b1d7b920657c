/*
 * Checks that CheckSevenZipHeader judges a 7Z header rightly, both on archives of the corpus and
 * on ones built here byte by byte. Number, Put and Cat lay down the bytes, EmptyFilesHeader and
 * Encoded form headers from them, Lzma packs a header, and SevenZip puts the start header in
 * front. The corpus test holds the check's file count against the one LibarchiveEntries gets from
 * the same bytes. The other test builds archives to be refused and expects one status from both
 * the check and TArchiveFile::List.
 */
#include <cstring>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "platform/archive/archivefile.h"
#include "platform/archive/sevenzipheader.h"
#include "support/testsupport.h"

namespace orbipix::archive {
namespace {

using TBytes = std::vector<uint8_t>;

TSevenZipHeaderCheck Check(const TBytes& bytes, TArchiveLimits limits = {}) {
    return CheckSevenZipHeader(MemoryReadAt(bytes.data(), bytes.size()), int64_t(bytes.size()),
                               limits);
}

// A file that cannot be opened and an empty one both give an empty vector, so the tests assert
// that the bytes are there before they judge them.
TBytes ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return TBytes(b.begin(), b.end());
}

// Every entry libarchive lists (directories too), or -1 when it fails before the end.
int64_t LibarchiveEntries(const TBytes& bytes) {
    struct archive* a = archive_read_new();
    archive_read_support_format_7zip(a);
    // Stays -1 when the open fails; the loop below starts again from 0, so an archive with no
    // entries gives 0 instead.
    int64_t n = -1;
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        int r = ARCHIVE_OK;
        // The count grows only after ARCHIVE_OK, so a warning ends the walk just as an error does,
        // and the result is then -1.
        for (n = 0; (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK; ++n) {
        }
        if (r != ARCHIVE_EOF)
            n = -1;
    }
    archive_read_free(a);
    return n;
}

// The header's variable-length number.
TBytes Number(uint64_t v) {
    if (v < 0x80)
        return {uint8_t(v)};
    TBytes out;
    int extra = 1;
    // With `extra` bytes after it, the first byte has 7 - extra bits left for the value, 7 *
    // (extra + 1) bits in all. 1'000'000 is over 14 bits but under 21, so extra is 2: the first
    // byte is 0xC0 | 0x0F, and the number is CF 40 42.
    while (extra < 8 && v >= (uint64_t(1) << (7 * (extra + 1))))
        ++extra;
    // From 2^56 up the first byte is all marker and eight bytes follow. It needs its own branch
    // because the shift by 8 * extra below would be by 64 bits, which is undefined.
    if (extra == 8) {
        out.push_back(0xFF);
    } else {
        const uint8_t high = uint8_t(v >> (8 * extra));
        out.push_back(uint8_t((0xFF00 >> extra) & 0xFF) | high);
    }
    for (int i = 0; i < extra; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// A braced part such as {0x10} is one byte of that value, whereas TBytes(16) is sixteen zero
// bytes.
TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Least significant byte first, whatever the machine's own order; the caller must have `bytes`
// bytes of room at p.
void Put(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A 7Z file: the start header, `body` (packed streams), then `header` at the end.
TBytes SevenZip(const TBytes& body, const TBytes& header, uint64_t declaredSize = 0) {
    TBytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    out.resize(32);
    Put(&out[12], body.size(), 8);
    // A declaredSize of 0 means the true size. Any other value is written as it stands, while the
    // checksum below still covers the header's real bytes.
    Put(&out[20], declaredSize ? declaredSize : header.size(), 8);
    Put(&out[28], crc32(0, header.data(), uInt(header.size())), 4);
    // Must come last: this checksum covers the 20 bytes from offset 12 to 31, which hold the
    // offset, size and header checksum set above.
    Put(&out[8], crc32(0, &out[12], 20), 4);
    return Cat({out, body, header});
}

// A plain header of `files` empty files named "a", "b", ..., of `files` declared in the header.
TBytes EmptyFilesHeader(uint64_t declared, int named) {
    // One bit for each declared file, rounded up to whole bytes and all set: 5 files take 1 byte,
    // 50'000'000 take 6'250'000. The header thus grows with the declared count even when few names
    // follow.
    TBytes bits((declared + 7) / 8, 0xFF);
    TBytes names;
    for (int i = 0; i < named; ++i)
        names.insert(names.end(), {uint8_t('a' + i % 26), 0, 0, 0});
    return Cat({{0x01, 0x05},
                Number(declared),
                {0x0E},
                Number(bits.size()),
                bits,
                {0x11},
                Number(names.size() + 1),
                {0},
                names,
                {0x00, 0x00}});
}

// A header compressed by one coder, described by the encoded-header block.
TBytes Encoded(const TBytes& coder, uint64_t packedSize, uint64_t unpackSize) {
    // The packed stream is described as starting at offset 0, right after the start header, so the
    // caller must pass that same stream to SevenZip as the body.
    return Cat({{0x17, 0x06, 0x00, 0x01, 0x09},
                Number(packedSize),
                {0x00, 0x07, 0x0B, 0x01, 0x00, 0x01},
                coder,
                {0x0C},
                Number(unpackSize),
                {0x00, 0x00}});
}

TBytes Lzma(const TBytes& plain, TBytes& props) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // The dictionary size goes into the properties, so it is lowered here to 1 MB, far from the 4
    // GB that one case below is refused for.
    options.dict_size = 1 << 20;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint32_t propsSize = 0;
    lzma_properties_size(&propsSize, &filters[0]);
    props.resize(propsSize);
    lzma_properties_encode(&filters[0], props.data());
    lzma_stream s = LZMA_STREAM_INIT;
    // The raw encoder writes no header of its own, so a decoder needs `props` from the coder's
    // description. They depend on the options alone, hence are the same for each input.
    EXPECT_EQ(lzma_raw_encoder(&s, filters), LZMA_OK);
    // Room for input that does not shrink, so that a single lzma_code call can reach the stream's
    // end.
    TBytes out(plain.size() + plain.size() / 2 + 1024);
    s.next_in = plain.data();
    s.avail_in = plain.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(out.size() - s.avail_out);
    lzma_end(&s);
    return out;
}

// Every 7Z archive of the corpus passes, and its header, compressed or not, is walked to the
// same count of files libarchive lists; the known hostile ones are refused before libarchive
// reads them.
TEST(SevenZipHeader, PassesTheCorpusAndRefusesItsHostileArchives) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString root = test::CorpusDir();
    QStringList good = QDir(root + QStringLiteral("/archives/libarchive-7z"))
                           .entryList({QStringLiteral("*.7z")}, QDir::Files);
    for (QString& name : good)
        name.prepend(root + QStringLiteral("/archives/libarchive-7z/"));
    good << root + QStringLiteral("/archives/comic/Captain_Science_001.cb7");
    int walked = 0;
    for (const QString& path : good) {
        SCOPED_TRACE(path.toStdString());
        const TBytes bytes = ReadFile(path);
        ASSERT_FALSE(bytes.empty());
        const TSevenZipHeaderCheck check = Check(bytes);
        EXPECT_EQ(check.Status, TArchiveStatus::Ok);
        const int64_t listed = LibarchiveEntries(bytes);
        // A negative count on either side leaves nothing to compare, so such an archive only has
        // to pass the check.
        if (check.Files >= 0 && listed >= 0) {
            EXPECT_EQ(check.Files, listed);
            ++walked;
        }
    }
    // Keeps the test from passing on an empty folder or on archives that were all left out of the
    // comparison.
    EXPECT_GE(walked, 15);
    for (const char* name :
         {"7zip_entries_oom.7z", "7zip_folders_oom.7z", "7zip_malformed_numfiles_oom.7z"}) {
        SCOPED_TRACE(name);
        const TBytes bytes =
            ReadFile(root + QStringLiteral("/bad/archives/libarchive/") + QLatin1String(name));
        // Without this a missing file could be taken for a refused one.
        ASSERT_FALSE(bytes.empty());
        EXPECT_NE(Check(bytes).Status, TArchiveStatus::Ok);
    }
}

// What a few hostile bytes declare is refused before anything is allocated for it; the same
// archives made honest pass, so that each case shows the one lie it is refused for.
TEST(SevenZipHeader, RefusesWhatTheHeaderCannotHold) {
    const TArchiveLimits limits;
    const TBytes honest = EmptyFilesHeader(5, 5);
    ASSERT_EQ(LibarchiveEntries(SevenZip({}, honest)), 5);
    EXPECT_EQ(Check(SevenZip({}, honest)).Files, 5);

    TBytes props;
    const TBytes hugeFiles = EmptyFilesHeader(99'999'999, 1);
    const TBytes packedHuge = Lzma(hugeFiles, props);
    // About 12.5 MB of set bits pack into less than 64 KB, so the size of the file gives no hint
    // of the count inside.
    ASSERT_LT(packedHuge.size(), 64 * 1024u);
    const TBytes lzmaCoder = Cat({{0x23, 0x03, 0x01, 0x01, 0x05}, props});
    const TBytes packedHonest = Lzma(honest, props);
    const TBytes dict4g = {0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF};
    const TBytes folderWithDict =
        Cat({{0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x01, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01},
             dict4g,
             {0x0C, 0x10, 0x00, 0x00}});
    struct TCase {
        const char* Name;
        TBytes Archive;
        TArchiveStatus Status;
    };
    // The sizes tell the cases apart. The names case declares 14 GB in a header of 12 bytes; the
    // entry limit case names each of its files, at four bytes apiece, so that its header is long
    // enough for the count and only the limit is exceeded.
    const TCase cases[] = {
        {"the header runs past the file's end", SevenZip({}, honest, uint64_t{0x370000000000002E}),
         TArchiveStatus::Damaged},
        {"more files than the header has bytes", SevenZip({}, EmptyFilesHeader(50'000'000, 1)),
         TArchiveStatus::Damaged},
        {"names longer than the header",
         SevenZip({}, Cat({{0x01, 0x05, 0x01, 0x11}, Number(uint64_t{14} << 30), {0, 'a', 0}})),
         TArchiveStatus::Damaged},
        {"more files than the limit",
         SevenZip({}, EmptyFilesHeader(uint64_t(limits.MaxEntries) + 1, limits.MaxEntries + 1)),
         TArchiveStatus::TooManyEntries},
        {"a compressed header of a hundred million files",
         SevenZip(packedHuge, Encoded(lzmaCoder, packedHuge.size(), hugeFiles.size())),
         TArchiveStatus::Damaged},
        {"a compressed header larger than the bomb limit",
         SevenZip(packedHonest, Encoded(Cat({{0x23, 0x03, 0x01, 0x01, 0x05}, props}),
                                        packedHonest.size(), uint64_t{1} << 30)),
         TArchiveStatus::HeaderTooLarge},
        {"a header compressed by a method only libarchive decodes",
         SevenZip(honest, Encoded({0x23, 0x03, 0x04, 0x01, 0x05, 0x06, 0, 0, 1, 0}, honest.size(),
                                  honest.size())),
         TArchiveStatus::NotArchive},
        {"a dictionary of 4 GB", SevenZip(TBytes(16), folderWithDict),
         TArchiveStatus::MemberTooLarge},
        {"a coder of a million outputs",
         SevenZip(TBytes(16), Cat({{0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x01, 0x00, 0x07, 0x0B,
                                    0x01, 0x00, 0x01, 0x11, 0x00, 0x01},
                                   Number(1'000'000),
                                   {0x0C, 0x10, 0x00, 0x00}})),
         TArchiveStatus::Damaged},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Check(c.Archive).Status, c.Status);
        TArchiveFile file(c.Archive.data(), c.Archive.size());
        std::vector<TArchiveMember> members;
        QString error;
        // Listing must give the check's own status, with the text that belongs to it.
        EXPECT_EQ(file.List(members, error), c.Status);
        EXPECT_EQ(error, TArchiveFile::StatusText(c.Status));
    }
    // The honest compressed header is decoded and walked.
    const TBytes compressed =
        SevenZip(packedHonest, Encoded(Cat({{0x23, 0x03, 0x01, 0x01, 0x05}, props}),
                                       packedHonest.size(), honest.size()));
    ASSERT_EQ(LibarchiveEntries(compressed), 5);
    EXPECT_EQ(Check(compressed).Files, 5);
}

} // namespace
} // namespace orbipix::archive
