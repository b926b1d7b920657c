// TImagoIO's save dispatch and the members of the BMP, ICO, CUR, PNM and WBMP formats.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/filesizelimit.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// A file that cannot be opened reads as empty, so a missing file fails the checks on its first
// bytes.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The channels follow x, y and both together, so swapped rows, columns or channels change the
// picture. Values wrap at 8 bits: x = 29 gives 261, stored as 5.
void Fill24(TIEBitmap& b, int32_t w, int32_t h) {
    b.Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b.Row<TRGB>(y)[x] = TRGB{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 17),
                                     static_cast<uint8_t>(x ^ y)};
}

TEST(SaveDispatch, TheLowerCaseExtensionChoosesTheWriter) {
    QTemporaryDir dir;
    TIEBitmap image;
    Fill24(image, 20, 10);
    auto io = TImagoIO::CreateForBitmap(&image);
    // The icon and WBMP entries pass an explicit length because they contain zero bytes, at which
    // a plain C string would end. The icon header reads 0, type 1, one image, as little-endian
    // 16-bit numbers; in the WBMP header 0x14 and 0x0a are the width 20 and height 10.
    struct {
        const char* name;
        QByteArray start; // the first bytes of the file written
    } cases[] = {{"a.BMP", QByteArray("BM")},
                 {"a.dib", QByteArray("BM")},
                 {"a.ppm", QByteArray("P6 20 10 255\n")},
                 {"a.Pnm", QByteArray("P6 20 10 255\n")},
                 {"a.ico", QByteArray("\0\0\1\0\1\0", 6)},
                 {"a.wbmp", QByteArray("\0\0\x14\x0a", 4)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        // One component does all the saves, so a save must leave it fit for the next format.
        io->SaveToFile(path);
        EXPECT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        EXPECT_TRUE(ReadAll(path).startsWith(c.start));
    }
}

TEST(SaveDispatch, WhatCannotBeWrittenFailsWithoutTouchingTheDisk) {
    QTemporaryDir dir;
    TIEBitmap image;
    Fill24(image, 4, 4);
    auto io = TImagoIO::CreateForBitmap(&image);
    for (const char* name : {"a.wmf", "a.cur", "a.heic", "a.unknown"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QLatin1String(name));
        io->SaveToFile(path);
        EXPECT_TRUE(io->AbortFlag());
        EXPECT_FALSE(io->ErrorText().isEmpty());
        EXPECT_FALSE(QFile::exists(path));
    }
    // An empty name is reported through the abort flag, not by an exception.
    io->SaveToFile(QString());
    EXPECT_TRUE(io->AbortFlag());
}

// Two kinds of failure: a writer that gives up is reported through the flag alone, while a file
// that cannot be created also raises.
TEST(SaveDispatch, AFailedWriteKeepsTheOldFileAndAMissingFolderRaises) {
    QTemporaryDir dir;
    TIEBitmap image;
    Fill24(image, 4, 4);
    auto io = TImagoIO::CreateForBitmap(&image);
    const QString path = dir.filePath(QStringLiteral("old.ico"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old icon");
    // Closing flushes the old content to disk before the save tries to replace it.
    old.close();
    io->IOParams().ICO_Sizes[0] = {300, 300}; // beyond what an icon holds: the writer fails
    io->SaveToFile(path);
    EXPECT_TRUE(io->AbortFlag());
    EXPECT_EQ(ReadAll(path), QByteArray("the old icon"));

    EXPECT_THROW(io->SaveToFileBmp(dir.filePath(QStringLiteral("no/such/folder/a.bmp"))),
                 EFCreateError);
    EXPECT_TRUE(io->AbortFlag());
}

// Every writer's save over an existing file on a disk that fills up: the error is reported and
// the old file stays whole, with nothing left beside it.
TEST(SaveDispatch, ASaveOnAFullDiskKeepsTheOldFile) {
    QTemporaryDir dir;
    TIEBitmap image;
    // The smallest case is one bit a pixel: 256 * 256 / 8 = 8192 bytes, twice the larger room
    // tried below.
    Fill24(image, 256, 256); // more than 4 KB in every format, 1-bit WBMP included
    auto io = TImagoIO::CreateForBitmap(&image);
    const QByteArray old(5000, 'o');
    for (const char* name : {"a.bmp", "a.ico", "a.ppm", "a.wbmp"}) {
        // No room fails at the first byte; 4096 bytes let the write begin and stop it partway.
        for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
            SCOPED_TRACE(testing::Message() << name << " with room for " << room);
            const QString path = dir.filePath(QLatin1String(name));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
            f.close();
            {
                // The inner block ends the limit's lifetime before the checks run and before the
                // next old file is written.
                const test::TFileSizeLimit full(room);
                io->SaveToFile(path);
            }
            EXPECT_TRUE(io->AbortFlag());
            EXPECT_FALSE(io->ErrorText().isEmpty());
            EXPECT_EQ(ReadAll(path), old);
            // Hidden files are listed as well, so a leftover temporary file with a leading dot
            // would be found.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QLatin1String(name)});
            // The next round expects its own file to be the only one in the folder.
            QFile::remove(path);
        }
    }
}

// Images held in temporary files on a disk that fills up: a load gives the same pixels as in
// memory, or fails with an error; never other pixels that pass for a picture.
TEST(LoadMembers, AFullDiskNeverChangesWhatALoadGives) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name :
         {"ico/image-rs/bmp-32bpp-conflicting-and-mask.ico", "ico/image-rs/bmp-24bpp-mask.ico",
          "ico/image-rs/png-32bpp-alpha.ico", "bmp/bmpsuite/g/pal8.bmp"}) {
        SCOPED_TRACE(name);
        const QString path = test::CorpusDir() + QLatin1Char('/') + QLatin1String(name);
        // Loaded before the settings below change, to have the pixels of an undisturbed load.
        TImagoIO plain;
        plain.LoadFromFile(path);
        ASSERT_FALSE(plain.AbortFlag()) << plain.ErrorText().toStdString();
        const std::vector<uint8_t> expected = test::ToRGBA(*plain.TargetBitmap());
        // These two settings are global. They are changed after the last ASSERT in the loop body,
        // so a failed one cannot leave them set for other tests.
        IETempFolder = dir.path();
        IEMemoryThreshold = 0;
        // Different amounts of room let the failure fall at different points of a load.
        for (const rlim_t room : {rlim_t{0}, rlim_t{1024}, rlim_t{4096}, rlim_t{65536}}) {
            SCOPED_TRACE(testing::Message() << "room for " << room);
            TImagoIO io;
            {
                const test::TFileSizeLimit full(room);
                io.LoadFromFile(path);
            }
            if (io.AbortFlag()) {
                EXPECT_FALSE(io.ErrorText().isEmpty());
            } else {
                EXPECT_TRUE(test::ToRGBA(*io.TargetBitmap()) == expected);
            }
        }
        // Put back before the next file, whose first load must again run without temporary files.
        IEMemoryThreshold = -1;
        IETempFolder.clear();
    }
}

TEST(SaveDispatch, SavesConvertACopyAndLeaveTheTargetAsItWas) {
    QTemporaryDir dir;
    TIEBitmap image;
    image.Allocate(8, 2, ie16g);
    // The largest sample is 7 * 9000 = 63000, which still fits 16 bits.
    for (int32_t x = 0; x < 8; ++x)
        image.Row<uint16_t>(0)[x] = image.Row<uint16_t>(1)[x] = static_cast<uint16_t>(x * 9000);
    auto io = TImagoIO::CreateForBitmap(&image);
    io->IOParams().BitsPerSample = 8;
    io->IOParams().SamplesPerPixel = 3;
    const QString path = dir.filePath(QStringLiteral("grey.ppm"));
    io->SaveToFile(path);
    ASSERT_FALSE(io->AbortFlag());
    // The writer needed 8-bit RGB, yet the attached image must still be 16-bit grey.
    EXPECT_EQ(image.PixelFormat(), ie16g);
    const QByteArray file = ReadAll(path);
    ASSERT_TRUE(file.startsWith("P6 8 2 255\n"));
    // The header takes 11 bytes and each pixel 3, so pixel 7 starts at offset 32. Its value is
    // 63000 >> 8 = 246.
    EXPECT_EQ(static_cast<uint8_t>(file[11 + 3 * 7]), (7 * 9000) >> 8); // the high byte
}

TEST(SaveDispatch, PnmKeeps16BitSamplesInAFileButNotInAStream) {
    QTemporaryDir dir;
    TIEBitmap image;
    image.Allocate(3, 1, ieRGB48);
    for (int32_t x = 0; x < 3; ++x)
        image.Row<TRGB48>(0)[x] = TRGB48{uint16_t(1000 * x), uint16_t(2), uint16_t(65535)};
    auto io = TImagoIO::CreateForBitmap(&image);
    const QString path = dir.filePath(QStringLiteral("deep.ppm"));
    io->SaveToFilePxm(path);
    EXPECT_TRUE(ReadAll(path).startsWith("P6 3 1 65535\n"));
    TMemoryStream stream;
    io->SaveToStreamPxm(stream);
    ASSERT_FALSE(io->AbortFlag());
    const auto& bytes = stream.Bytes();
    // Ten characters are enough to tell the depths apart: a 16-bit header would read "P6 3 1 655"
    // here.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "P6 3 1 255");
}

TEST(SaveDispatch, IconSizesUpToTheFirstEmptyOne) {
    TIEBitmap image;
    Fill24(image, 40, 40);
    auto io = TImagoIO::CreateForBitmap(&image);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.ico"));
    // Clears any preset sizes, so that the third slot really is empty and ends the list.
    io->IOParams().ICO_Sizes = {};
    io->IOParams().ICO_Sizes[0] = {64, 64};
    io->IOParams().ICO_Sizes[1] = {32, 32};
    io->IOParams().ICO_Sizes[3] = {16, 16}; // after the empty third: not written
    io->IOParams().ICO_BitCounts = {32, 8, 0, 4};
    io->SaveToFileIco(path);
    ASSERT_FALSE(io->AbortFlag());
    const QByteArray file = ReadAll(path);
    // An icon file starts with 6 bytes of header, the count at byte 4, followed by entries of 16
    // bytes that begin with the width. The second width is therefore at 6 + 16 = 22.
    EXPECT_EQ(static_cast<uint8_t>(file[4]), 2); // the image count
    EXPECT_EQ(static_cast<uint8_t>(file[6]), 64);
    EXPECT_EQ(static_cast<uint8_t>(file[22]), 32);
}

TEST(LoadMembers, FileAndStreamMembersReadTheirFormat) {
    QTemporaryDir dir;
    TIEBitmap image;
    Fill24(image, 20, 10);
    auto writer = TImagoIO::CreateForBitmap(&image);
    const QString path = dir.filePath(QStringLiteral("picture.bmp"));
    writer->SaveToFileBmp(path);
    ASSERT_FALSE(writer->AbortFlag());

    TImagoIO io;
    io.LoadFromFileBmp(path);
    ASSERT_FALSE(io.AbortFlag());
    EXPECT_EQ(io.IOParams().FileType, ioBMP);
    EXPECT_EQ(io.IOParams().FileName, path);
    EXPECT_EQ(test::ToRGBA(*io.TargetBitmap()), test::ToRGBA(image));

    // The component is used again on purpose: loading from a stream must clear the file name left
    // by the load before.
    TMemoryStream stream(test::ReadWholeFile(path));
    io.LoadFromStreamBmp(stream);
    ASSERT_FALSE(io.AbortFlag());
    EXPECT_TRUE(io.IOParams().FileName.isEmpty());
    EXPECT_EQ(io.TargetBitmap()->Width(), 20);

    // Content of another format fails cleanly: the frame's empty result.
    TMemoryStream noise(std::vector<uint8_t>(100, 0x42));
    // Bytes of 0x42 do not form a PNM signature. The failed load must also reset the file type,
    // which was ioBMP until now.
    io.LoadFromStreamPxm(noise);
    EXPECT_TRUE(io.AbortFlag());
    EXPECT_EQ(io.IOParams().FileType, ioUnknown);
    // A file that cannot be opened raises, unlike unreadable content, which only sets the flag.
    EXPECT_THROW(io.LoadFromFileWbmp(dir.filePath(QStringLiteral("none.wbmp"))), EFOpenError);
}

} // namespace
} // namespace orbipix
