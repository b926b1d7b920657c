/*
 * Runs the archive listing and the decoding of single members through RunWith and checks the exit
 * code, the printed text and the file written. The corpus archives supply the real formats and the
 * failures. For the rule about hidden members, a small TAR is built in memory by Tar and saved to
 * a temporary folder, so that the test alone decides the names and contents. The exit code is
 * checked before any output is used, because a failed run leaves nothing worth comparing.
 */
#include <utility>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

using namespace Qt::Literals::StringLiterals;

// The same comic as a ZIP, a 7Z, a RAR and a TAR: the same members in the same order, and a
// member decoded in memory gives the pixels of the same JPEG decoded as a file.
TEST(ArchiveCommands, ListsAndDecodesMembersOfEveryFormat) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString comic = test::CorpusDir() + QStringLiteral("/archives/comic/");
    const QString member = QStringLiteral("Captain Science 001/CaptainScience#1_02.jpg");
    // Filled by the first archive of the loop, the .cbz, and then compared with the other three,
    // so a difference is reported against the ZIP.
    QByteArray reference;
    for (const char* name : {"Captain_Science_001.cbz", "Captain_Science_001.cb7",
                             "Captain_Science_001-cbi.cbr", "Captain_Science_001-cix.cbt"}) {
        SCOPED_TRACE(name);
        const QString archive = comic + QLatin1String(name);
        const ToolRun list = RunWith({QStringLiteral("archive"), QStringLiteral("list"), archive});
        ASSERT_EQ(list.code, 0) << list.err.toStdString();
        const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Stops the test before lines[0] and lines[1] are read from a list that is too short.
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], QStringLiteral("Captain Science 001/CaptainScience#1_01.jpg"));
        EXPECT_EQ(lines[1], member);
        for (const QString& line : lines)
            EXPECT_TRUE(line.endsWith(QLatin1String(".jpg"))) << line.toStdString();

        // Each pass writes to this same path. The ASSERT on the exit code below keeps a failed
        // decode from being compared by way of the previous archive's file.
        const QString out = dir.filePath(QStringLiteral("m.pam"));
        const ToolRun decode =
            RunWith({QStringLiteral("decode"), archive, QStringLiteral("--member"), member, out});
        ASSERT_EQ(decode.code, 0) << decode.err.toStdString();
        // Width, height, pixel format, file type and image count, in that order.
        EXPECT_EQ(decode.out, QStringLiteral("110 160 ie24RGB 3 0\n"));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray pixels = f.readAll();
        if (reference.isEmpty())
            reference = pixels;
        EXPECT_EQ(pixels, reference);
    }
}

TEST(ArchiveCommands, FailuresSayWhy) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString corpus = test::CorpusDir() + QStringLiteral("/archives/");
    // Exit code 1 stands for work that failed, 2 for a command line the tool does not accept, such
    // as the unknown word "show".
    const struct {
        QStringList args;
        int code;
        QString error;
    } cases[] = {
        {{u"archive"_s, u"list"_s, corpus + u"comic/empty.cbz"_s}, 1, u"Image files not found."_s},
        {{u"archive"_s, u"list"_s, corpus + u"comic/comicbox.cbz"_s},
         1,
         u"Image files not found."_s},
        {{u"archive"_s, u"list"_s, corpus + u"../MANIFEST.tsv"_s},
         1,
         u"File format NOT supported."_s},
        // Its names are encrypted too: nothing is listed without the password.
        {{u"archive"_s, u"list"_s, corpus + u"libarchive-7z/7zip_encryption_header.7z"_s},
         1,
         u"The archive is encrypted and no password was given."_s},
        {{u"decode"_s, corpus + u"comic/Captain_Science_001.cbz"_s, u"--member"_s, u"none.jpg"_s,
          u"x.pam"_s},
         1,
         u"The archive member was not found."_s},
        {{u"archive"_s, u"show"_s, corpus + u"comic/Captain_Science_001.cbz"_s}, 2, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = RunWith(c.args);
        EXPECT_EQ(run.code, c.code);
        // Looks for the message inside the error text, so other words around it do not matter.
        EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
    }
}

// A plain TAR of short-named members, as the tests need one.
QByteArray Tar(const std::vector<std::pair<QByteArray, QByteArray>>& members) {
    // Each member becomes a 512-byte header, its bytes and zero padding. The header starts as all
    // zeros, which also ends the text fields. Every replace must put in as many bytes as it takes
    // out, or the later fields move. Names must stay under 100 bytes, where the mode field starts.
    QByteArray out;
    for (const auto& [name, bytes] : members) {
        QByteArray header(512, '\0');
        header.replace(0, name.size(), name);
        header.replace(100, 7, "0000644");
        // The size is octal text in 11 digits: 217 bytes give "00000000331".
        header.replace(124, 11, QByteArray::number(bytes.size(), 8).rightJustified(11, '0'));
        header.replace(136, 11, "00000000000");
        header[156] = '0';
        // The explicit length keeps the NUL of the magic. Taken as a plain C string it would be 5
        // bytes in place of 6, and the header would shrink to 511.
        header.replace(257, 6, QByteArray("ustar\0", 6));
        header.replace(263, 2, "00");
        // The checksum is defined over a header whose own checksum field holds eight spaces, so
        // they must be in place before the sum is taken.
        header.replace(148, 8, "        ");
        unsigned sum = 0;
        for (const char c : header)
            sum += uint8_t(c);
        // Six octal digits and a NUL replace seven of the spaces; the eighth stays as the field's
        // last byte.
        header.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
        // Pads to a full block: 600 bytes get 424 zeros, while 1024 bytes get none thanks to the
        // outer remainder.
        out += header + bytes + QByteArray((512 - bytes.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of a TAR.
    return out + QByteArray(1024, '\0');
}

// `decode --member` reads only a member that `archive list` shows: a picture under a name the
// listing leaves out is not decoded.
TEST(ArchiveCommands, DecodesOnlyTheMembersTheListingShows) {
    ORBIPIX_REQUIRE_CORPUS();
    QFile png(test::CorpusDir() + QStringLiteral("/png/pngsuite/basi0g01.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray picture = png.readAll();
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("mixed.tar"));
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Both members hold the same PNG bytes, so only the name can make the tool treat them
    // differently.
    f.write(Tar({{"shown.png", picture}, {"notes.txt", picture}}));
    f.close();
    const ToolRun list = RunWith({u"archive"_s, u"list"_s, archive});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, u"shown.png\n"_s);
    const QString out = dir.filePath(QStringLiteral("m.pam"));
    EXPECT_EQ(RunWith({u"decode"_s, archive, u"--member"_s, u"shown.png"_s, out}).code, 0);
    const ToolRun hidden = RunWith({u"decode"_s, archive, u"--member"_s, u"notes.txt"_s, out});
    EXPECT_EQ(hidden.code, 1);
    EXPECT_EQ(hidden.err.trimmed(), u"The archive member was not found."_s);
}

} // namespace
} // namespace orbipix::tool
