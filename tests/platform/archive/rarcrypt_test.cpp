// Encrypted RAR archives of the corpus, made by the RAR program itself (none in Debian can make
// one): "rar5_encrypted" and the RAR 2.9/3.x "rar4_encrypted" have their data encrypted (b.txt
// under "password", d.txt under another password), "rar5_encrypted_filenames" its headers too,
// as has the RAR 2.9/3.x "rar_encryption_header", under a password not known here.
#include <cstring>

#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "archivemaker.h"
#include "platform/archive/archivefile.h"
#include "support/childprocess.h"
#include "support/testsupport.h"

namespace orbipix::archive {
namespace {

QByteArray CorpusRar(const char* name) {
    QFile f(test::CorpusDir() + QStringLiteral("/archives/libarchive-rar/") + QLatin1String(name));
    // A file that cannot be opened gives an empty array, which shows up later as a failed listing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The corpus members' content: 13 bytes and a five-letter name make the 18 bytes expected of each
// member.
QByteArray Text(const char* member) {
    return QByteArray("This is from ") + member;
}

// Compared word for word with what the reader reports, so a change of its messages has to be made
// here too.
const QString kInvalid = QStringLiteral("Invalid Password.");
const QString kNoPassword = QStringLiteral("The archive is encrypted and no password was given.");

// The right password lists and reads every member, from a file as the viewer opens it; a wrong
// one is refused in words, no answer is told as such, and the question comes once.
TEST(RarCrypt, OpensEncryptedArchivesAfterThePasswordQuestion) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase {
        const char* name;
        bool headers;
        // "password" opens the headers.
        bool known;
        // Per member a..d: encrypted, and what the right password reads.
        bool encrypted[4];
        TArchiveStatus withPassword[4];
    };
    // The last row's empty lists are not compared with anything: its headers stay closed under
    // each answer, so the loop moves on before it looks at members.
    const TCase cases[] = {
        {"rar5_encrypted.rar",
         false,
         true,
         {false, true, false, true},
         {TArchiveStatus::Ok, TArchiveStatus::Ok, TArchiveStatus::Ok,
          TArchiveStatus::WrongPassword}},
        {"rar5_encrypted_filenames.rar",
         true,
         true,
         {true, true, true, true},
         {TArchiveStatus::Ok, TArchiveStatus::Ok, TArchiveStatus::Ok, TArchiveStatus::Ok}},
        {"rar4_encrypted.rar",
         false,
         true,
         {false, true, false, true},
         {TArchiveStatus::Ok, TArchiveStatus::Ok, TArchiveStatus::Ok,
          TArchiveStatus::WrongPassword}},
        {"rar_encryption_header.rar", true, false, {}, {}},
    };
    const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        {
            // The inner scope closes the file, and so flushes it, before the reader opens the
            // path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(CorpusRar(c.name));
        }
        // An empty optional stands for a question left without an answer.
        for (const std::optional<QByteArray>& answer :
             {std::optional<QByteArray>("password"), std::optional<QByteArray>("wrong"),
              std::optional<QByteArray>()}) {
            SCOPED_TRACE(answer ? answer->toStdString() : "no answer");
            // A new reader for each answer, so that neither a password nor the count carries over
            // from the one before.
            TArchiveFile file(path);
            int asked = 0;
            file.SetPasswordSource([&] {
                ++asked;
                return answer;
            });
            std::vector<TArchiveMember> members;
            QString error;
            const TArchiveStatus listed = file.List(members, error);
            // Listing alone asks the question, even where only the data are encrypted and the
            // names could be read without it.
            EXPECT_EQ(asked, 1);
            // An empty optional also differs from "password", so a missing answer takes this
            // branch too. Without the headers there are no members to go on with.
            if (c.headers && (answer != "password" || !c.known)) {
                EXPECT_EQ(listed,
                          answer ? TArchiveStatus::WrongPassword : TArchiveStatus::PasswordNeeded);
                EXPECT_EQ(error, answer ? kInvalid : kNoPassword);
                EXPECT_TRUE(members.empty());
                continue;
            }
            ASSERT_EQ(listed, TArchiveStatus::Ok) << error.toStdString();
            ASSERT_EQ(members.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(names[i]);
                EXPECT_EQ(members[size_t(i)].Path, QLatin1String(names[i]));
                EXPECT_EQ(members[size_t(i)].Size, 18);
                EXPECT_EQ(members[size_t(i)].Encrypted, c.encrypted[i]);
                QByteArray bytes;
                TArchiveStatus expected = c.withPassword[i];
                // Plain members read well whatever the answer. With "wrong", rar5_encrypted.rar
                // gives a.txt and c.txt as Ok and refuses b.txt and d.txt; with "password" only
                // d.txt is refused, being under another one.
                if (c.encrypted[i] && answer != "password")
                    expected =
                        answer ? TArchiveStatus::WrongPassword : TArchiveStatus::PasswordNeeded;
                EXPECT_EQ(file.ReadMember(members[size_t(i)], bytes, error), expected)
                    << error.toStdString();
                if (expected == TArchiveStatus::Ok) {
                    EXPECT_EQ(bytes, Text(names[i]));
                } else {
                    // A refusal leaves no partly decrypted bytes behind.
                    EXPECT_TRUE(bytes.isEmpty());
                    EXPECT_EQ(error, TArchiveFile::StatusText(expected));
                }
            }
            // Four reads later the count is still one: the answer, or its absence, is remembered
            // from the listing.
            EXPECT_EQ(asked, 1);
        }
    }
}

// Plain RAR 2.9/3.x archives of the corpus (stored, compressed, Unicode names, a service block)
// and one made here, encrypted here: every member reads back with the right password as unar
// reads it from the plain archive, and a wrong one is refused (the headers' before anything is
// listed).
TEST(RarCrypt, ReadsEncryptedRar3AsUnarReadsThePlainArchive) {
    ORBIPIX_REQUIRE_CORPUS();
    // A missing unar fails the test instead of skipping it, since there would be nothing to
    // compare with.
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/unar"))) << "unar is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The last letter is outside ASCII, so the UTF-8 given here and the UTF-16 hashed for the key
    // differ by more than zero bytes: C3 BC becomes FC 00.
    const QByteArray password("geheim \xC3\xBC");
    // One byte more than 4375 AES blocks, so the encrypted data carry 15 bytes of padding that
    // must not be returned.
    QByteArray odd(70001, '\0');
    // The product alone would repeat every 256 bytes; the shifted index changes the pattern along
    // the way, so misplaced blocks are noticed.
    for (qsizetype i = 0; i < odd.size(); ++i)
        odd[i] = char((i * 131) ^ (i >> 7));
    const QByteArray made = test::MakeRar3({{QStringLiteral("Vol/p1.jpg"), odd},
                                            {QStringLiteral("empty.txt"), QByteArray()},
                                            {QStringLiteral("b.png"), QByteArray("odd length")}});
    for (const char* name : {"rar.rar", "rar_compress_normal.rar", "rar_unicode.rar",
                             "rar_subblock.rar", "made.rar"}) {
        const QByteArray source = std::strcmp(name, "made.rar") == 0 ? made : CorpusRar(name);
        const QString plainPath = dir.filePath(QLatin1String(name));
        {
            // The plain archive goes to disk for unar; the encrypted one is read from memory
            // below.
            QFile f(plainPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(source);
        }
        for (const bool headers : {false, true}) {
            SCOPED_TRACE(std::string(name) + (headers ? ", headers encrypted" : ""));
            const QByteArray archive = test::EncryptRar3(source, password, headers);
            for (const QByteArray& given : {password, QByteArray("wrong")}) {
                TArchiveFile file(archive.constData(), size_t(archive.size()));
                file.SetPassword(given);
                std::vector<TArchiveMember> members;
                QString error;
                const TArchiveStatus listed = file.List(members, error);
                // With encrypted headers a wrong password already fails the listing. Without them
                // the listing succeeds, and the refusal is expected from each read.
                if (headers && given != password) {
                    EXPECT_EQ(listed, TArchiveStatus::WrongPassword);
                    EXPECT_EQ(error, kInvalid);
                    continue;
                }
                ASSERT_EQ(listed, TArchiveStatus::Ok) << error.toStdString();
                int read = 0;
                for (const TArchiveMember& m : members) {
                    // Folders and empty members have no content to compare, nor any encrypted data
                    // by which a password could prove wrong.
                    if (m.Size <= 0)
                        continue;
                    SCOPED_TRACE(m.Path.toStdString());
                    ++read;
                    EXPECT_TRUE(m.Encrypted);
                    QByteArray bytes;
                    const TArchiveStatus s = file.ReadMember(m, bytes, error);
                    // EncryptRar3 stores no password check value, unlike the RAR 5 maker, so a
                    // wrong password has to be noticed from the member's decrypted data.
                    if (given != password) {
                        EXPECT_EQ(s, TArchiveStatus::WrongPassword);
                        EXPECT_EQ(error, kInvalid);
                        EXPECT_TRUE(bytes.isEmpty());
                        continue;
                    }
                    ASSERT_EQ(s, TArchiveStatus::Ok) << error.toStdString();
                    QByteArray expected;
                    // unar prints the member of this index to its standard output. The index must
                    // therefore count the entries as unar does, and it holds for the plain archive
                    // because encrypting keeps the blocks' order.
                    ASSERT_EQ(test::RunChild(QStringLiteral("/usr/bin/unar"),
                                             {QStringLiteral("-q"), QStringLiteral("-o"),
                                              QStringLiteral("-"), QStringLiteral("-i"), plainPath,
                                              QString::number(m.Index)},
                                             &expected),
                              0);
                    // Compared as a bool, so that a mismatch does not print tens of kilobytes.
                    EXPECT_TRUE(bytes == expected);
                }
                // Without this, an archive listed with no readable member would pass with nothing
                // checked.
                EXPECT_GE(read, 1);
            }
        }
    }
}

// Archives made here, checked first by unar: every member, a folder's and an empty one among
// them, reads back with the right password, and a wrong one is refused before anything is read.
TEST(RarCrypt, ReadsWhatUnarReads) {
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/unar"))) << "unar is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Exactly 4375 AES blocks, the case without padding; the ten bytes of "odd length" below cover
    // the padded one.
    QByteArray big(70000, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 7));
    const std::vector<test::TArchiveEntry> entries = {
        {QStringLiteral("Vol/p1.jpg"), big},
        {QStringLiteral("empty.txt"), QByteArray()},
        {QStringLiteral("ü.png"), QByteArray("odd length")},
    };
    for (const bool headers : {false, true}) {
        SCOPED_TRACE(headers ? "headers encrypted" : "data encrypted");
        const QString path =
            dir.filePath(headers ? QStringLiteral("h.rar") : QStringLiteral("d.rar"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(test::MakeEncryptedRar5(entries, "geheim rar", headers));
        }
        // unar judges the made archive first, and the assertions stop the test here, so a fault of
        // the maker is not taken for one of the reader. Index i fits because the maker writes the
        // files in the vector's order.
        for (size_t i = 0; i < entries.size(); ++i) {
            QByteArray out;
            ASSERT_EQ(
                test::RunChild(QStringLiteral("/usr/bin/unar"),
                               {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("-"),
                                QStringLiteral("-p"), QStringLiteral("geheim rar"),
                                QStringLiteral("-i"), path, QString::number(i)},
                               &out),
                0);
            ASSERT_EQ(out, entries[i].Bytes) << "unar reads the made archive otherwise";
        }
        for (const QByteArray& password : {QByteArray("geheim rar"), QByteArray("wrong")}) {
            TArchiveFile file(path);
            file.SetPassword(password);
            std::vector<TArchiveMember> members;
            QString error;
            const TArchiveStatus listed = file.List(members, error);
            // The encryption header's check value refuses the password before any header is
            // decrypted.
            if (headers && password == "wrong") {
                EXPECT_EQ(listed, TArchiveStatus::WrongPassword);
                EXPECT_EQ(error, kInvalid);
                continue;
            }
            ASSERT_EQ(listed, TArchiveStatus::Ok) << error.toStdString();
            ASSERT_EQ(members.size(), entries.size());
            for (size_t i = 0; i < entries.size(); ++i) {
                SCOPED_TRACE(entries[i].Path.toStdString());
                EXPECT_EQ(members[i].Path, entries[i].Path);
                // This holds for the empty member too, as the maker gives each file an encryption
                // record.
                EXPECT_TRUE(members[i].Encrypted);
                QByteArray bytes;
                const TArchiveStatus s = file.ReadMember(members[i], bytes, error);
                // empty.txt is refused as well, though it has no data: the check value in its
                // record is enough. The RAR 3 test has to leave such members out.
                if (password == "wrong") {
                    EXPECT_EQ(s, TArchiveStatus::WrongPassword);
                    EXPECT_EQ(error, kInvalid);
                } else {
                    EXPECT_EQ(s, TArchiveStatus::Ok) << error.toStdString();
                    EXPECT_TRUE(bytes == entries[i].Bytes);
                }
            }
        }
    }
}

// The number whose bytes begin at p, and how many bytes it takes.
uint64_t Number(const QByteArray& b, qsizetype p, qsizetype& length) {
    uint64_t v = 0;
    length = 0;
    // Bytes AC 02 give 0x2C plus 2 << 7, which is 300, with a length of 2. Only a byte with its
    // high bit clear ends the loop, so a whole number must be present at p.
    for (int shift = 0;; shift += 7) {
        const auto byte = uint8_t(b[p + length++]);
        v |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return v;
    }
}

// The inverse of Number: 10 GiB becomes 80 80 80 80 28. Zero takes one byte.
QByteArray Encode(uint64_t v) {
    QByteArray out;
    do {
        out.append(char((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
        v >>= 7;
    } while (v);
    return out;
}

// The unencrypted-header archive with the header that names `member` claiming `unpacked`
// bytes, its checksum made good again.
QByteArray WithUnpackedSize(const QByteArray& rar, const char* member, uint64_t unpacked) {
    // The first header starts after the 8-byte signature. Each one is a 4-byte CRC, a size and as
    // many bytes as that size says; an empty result means that no header holds the name.
    for (qsizetype pos = 8; pos + 7 < rar.size();) {
        qsizetype n = 0, len = 0;
        const auto size = qsizetype(Number(rar, pos + 4, n));
        QByteArray body = rar.mid(pos + 4 + n, size);
        // type, flags, [extra size], [data size]: then a file header's flags and unpacked size.
        qsizetype q = 0;
        Number(body, q, len);
        q += len;
        const uint64_t flags = Number(body, q, len);
        q += len;
        // The extra size is only stepped over, since the extra area itself lies at the header's
        // end, behind the fields wanted here.
        if (flags & 1) {
            Number(body, q, len);
            q += len;
        }
        uint64_t data = 0;
        if (flags & 2) {
            data = Number(body, q, len);
            q += len;
        }
        // A header's data follow it directly and are not part of its size, so both are added to
        // reach the next header.
        const qsizetype next = pos + 4 + n + size + qsizetype(data);
        if (!body.contains(member)) {
            pos = next;
            continue;
        }
        // Steps over the file flags; the call after it is made for len, the width of the old size
        // to be replaced.
        Number(body, q, len);
        q += len;
        Number(body, q, len);
        body.replace(q, len, Encode(unpacked));
        // The header may grow: 18 takes one byte and 10 GiB five. So its size is encoded anew, and
        // the CRC is taken over that size and the body.
        const QByteArray sized = Encode(uint64_t(body.size())) + body;
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(sized.constData()), uInt(sized.size()));
        QByteArray out = rar.left(pos);
        for (int i = 0; i < 4; ++i)
            out.append(char((crc >> (8 * i)) & 0xFF));
        // The data and later headers follow unchanged from the old header's end, found with the
        // old sizes.
        return out + sized + rar.mid(pos + 4 + n + size);
    }
    return {};
}

// The RAR 2.9/3.x archive with b.txt's header claiming `unpacked` bytes (32 bits of them), its
// checksum made good again.
QByteArray WithRar3UnpackedSize(QByteArray rar, uint32_t unpacked) {
    // The name must occur in the archive, and first in its file header, because the offsets below
    // are counted back from it.
    const qsizetype name = rar.indexOf("b.txt");
    // The name follows the 32 bytes of the header's fixed fields.
    const qsizetype at = name - 32;
    const auto size = qsizetype(uint8_t(rar[at + 5]) | uint8_t(rar[at + 6]) << 8);
    // The unpacked size is a fixed four-byte field at offset 11, so it is overwritten in place and
    // the header keeps its length.
    for (int i = 0; i < 4; ++i)
        rar[at + 11 + i] = char((unpacked >> (8 * i)) & 0xFF);
    // The checksum skips its own two bytes, and only the low 16 bits of the CRC-32 are kept.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(rar.constData()) + at + 2, uInt(size - 2));
    rar[at] = char(crc & 0xFF);
    rar[at + 1] = char((crc >> 8) & 0xFF);
    return rar;
}

// Hostile variants end in a status with its message, under the sanitizers: a member claiming
// 10 GB (4 GB in RAR 2.9/3.x) is refused before its data are unpacked, and the archives cut at
// every few bytes never read past their end.
TEST(RarCrypt, RefusesHostileArchives) {
    ORBIPIX_REQUIRE_CORPUS();
    const QByteArray data = CorpusRar("rar5_encrypted.rar");
    // b.txt opens with the password given below, so its refusal can only be due to the size and
    // not to the password.
    const QByteArray huge = WithUnpackedSize(data, "b.txt", uint64_t{10} << 30);
    ASSERT_FALSE(huge.isEmpty());
    // The largest value the 32-bit field holds, 4294967295, which must be listed as such and not
    // as a negative size.
    const QByteArray huge3 = WithRar3UnpackedSize(CorpusRar("rar4_encrypted.rar"), 0xFFFFFFFF);
    for (const auto& [archive, claim] :
         {std::pair(huge, int64_t{10} << 30), std::pair(huge3, int64_t{0xFFFFFFFF})}) {
        TArchiveFile file(archive.constData(), size_t(archive.size()));
        file.SetPassword("password");
        std::vector<TArchiveMember> members;
        QString error;
        ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok) << error.toStdString();
        ASSERT_EQ(members.size(), 4u);
        // The listing shows the claim unchanged; it is the read that refuses it.
        EXPECT_EQ(members[1].Size, claim);
        QByteArray bytes;
        EXPECT_EQ(file.ReadMember(members[1], bytes, error), TArchiveStatus::MemberTooLarge);
        EXPECT_EQ(error, QStringLiteral("The archive member is too large to be read."));
        EXPECT_TRUE(bytes.isEmpty());
    }
    for (const QByteArray& whole :
         {data, CorpusRar("rar5_encrypted_filenames.rar"), CorpusRar("rar4_encrypted.rar"),
          CorpusRar("rar_encryption_header.rar"),
          test::EncryptRar3(CorpusRar("rar_compress_normal.rar"), "password", true)}) {
        // Begins with an empty archive. Steps of 7 share no factor with the 16-byte AES block, so
        // the cuts fall at varying places within the blocks.
        for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
            // A cut array has a buffer of its own, so a read past the cut leaves the allocation
            // and does not quietly find the rest of the archive.
            const QByteArray part = whole.left(cut);
            TArchiveFile file(part.constData(), size_t(part.size()));
            file.SetPassword("password");
            std::vector<TArchiveMember> members;
            QString error;
            // A cut archive may fail to list or may list the members found so far; only a failure
            // without a message is wrong.
            if (file.List(members, error) != TArchiveStatus::Ok) {
                EXPECT_FALSE(error.isEmpty());
                continue;
            }
            for (const TArchiveMember& m : members) {
                QByteArray bytes;
                const TArchiveStatus s = file.ReadMember(m, bytes, error);
                // A member cut short must not pass as Ok with fewer bytes than its listed size.
                EXPECT_TRUE(s == TArchiveStatus::Ok ? bytes.size() == m.Size : !error.isEmpty());
            }
        }
    }
}

} // namespace
} // namespace orbipix::archive
