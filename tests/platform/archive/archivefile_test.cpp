/*
 * Checks how TArchiveFile lists archives and reads their members, by status, error text and bytes.
 * The archives are built in memory, packed on the disk by 7-Zip or taken from the corpus. A test
 * sets the password, limits or progress callback first, then calls List, and passes the members it
 * found on to ReadMember. Failures may come at either step, so many cases expect a good listing
 * followed by a refused read. Pattern supplies repeatable contents to compare the result with.
 */
#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "archivemaker.h"
#include "platform/archive/archivefile.h"
#include "support/childprocess.h"
#include "support/testsupport.h"

namespace orbipix::archive {
namespace {

using test::MakeArchive;
using test::TArchiveEntry;

// Derives each byte from its position and the seed, so a wrong offset or a mixed-up member shows
// in a comparison. With seed 1 the first bytes are 7 and 38. The product alone would repeat every
// 256 bytes; mixing in i >> 5 stretches that to 8192.
QByteArray Pattern(int size, int seed) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 7) ^ (i >> 5));
    return b;
}

// Every format the viewer opens: listed in header order with sizes, each member read back whole.
TEST(ArchiveFile, ListsAndReadsEveryFormat) {
    // The paths are in neither alphabetical nor numeric order, so a listing that sorted them would
    // fail the comparison by index below.
    const std::vector<TArchiveEntry> entries = {
        {QStringLiteral("b/p10.jpg"), Pattern(70000, 1)},
        {QStringLiteral("a.png"), Pattern(3, 2)},
        {QStringLiteral("b/p2.jpg"), Pattern(5000, 3)},
    };
    for (const char* format : {"zip", "7zip", "ustar"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = MakeArchive(format, entries);
        TArchiveFile file(bytes.constData(), size_t(bytes.size()));
        std::vector<TArchiveMember> members;
        QString error;
        ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok) << error.toStdString();
        // Fatal on purpose of the loops below: they index members by the positions in entries, so
        // a shorter listing must end the test here.
        ASSERT_EQ(members.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(members[i].Path, entries[i].Path);
            EXPECT_EQ(members[i].Size, entries[i].Bytes.size());
            EXPECT_FALSE(members[i].Climbs);
        }
        // Out of order, so that each read starts the archive afresh.
        for (const size_t i : {2, 0, 1}) {
            QByteArray member;
            ASSERT_EQ(file.ReadMember(members[i], member, error), TArchiveStatus::Ok);
            EXPECT_EQ(member, entries[i].Bytes);
        }
    }
}

// The viewer shows how far a long listing is and stops one nobody waits for any more.
TEST(ArchiveFile, ListingTellsHowFarItReadAndStopsWhenTold) {
    std::vector<TArchiveEntry> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back({QStringLiteral("p%1.jpg").arg(i), Pattern(60000, i)});
    for (const char* format : {"zip", "ustar"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = MakeArchive(format, entries);
        std::vector<std::pair<int64_t, int64_t>> told;
        TArchiveFile file(bytes.constData(), size_t(bytes.size()));
        // The callback gets the position read and the whole size, and returns true to let the
        // listing go on. The test expects one call for each entry.
        file.SetListProgress([&](int64_t read, int64_t size) {
            told.emplace_back(read, size);
            return true;
        });
        std::vector<TArchiveMember> members;
        QString error;
        ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok) << error.toStdString();
        EXPECT_EQ(members.size(), entries.size());
        ASSERT_EQ(told.size(), entries.size());
        for (size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].second, bytes.size());
            EXPECT_GE(told[i].first, 0);
            EXPECT_LE(told[i].first, bytes.size());
            if (i > 0) {
                // Equal positions are accepted; only a step backwards fails.
                EXPECT_GE(told[i].first, told[i - 1].first);
            }
        }

        // Told to stop at the second entry: nothing is listed, and the failure is said.
        TArchiveFile stopped(bytes.constData(), size_t(bytes.size()));
        int calls = 0;
        // The first call makes the count 1 and returns true, the second makes it 2 and returns
        // false. A final count of 2 shows that the callback was not called again after it said
        // stop.
        stopped.SetListProgress([&](int64_t, int64_t) { return ++calls < 2; });
        EXPECT_EQ(stopped.List(members, error), TArchiveStatus::ReadError);
        // The vector still held the four members of the full listing above, so this also shows
        // that a stopped listing clears what the caller passed in.
        EXPECT_TRUE(members.empty());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(calls, 2);
    }
}

TEST(ArchiveFile, ReadsTheCorpusRarAndComicBooks) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString dir = test::CorpusDir() + QStringLiteral("/archives/comic/");
    for (const char* name : {"Captain_Science_001-cbi.cbr", "Captain_Science_001.cb7",
                             "Captain_Science_001.cbz", "Captain_Science_001-cix.cbt"}) {
        SCOPED_TRACE(name);
        TArchiveFile file(dir + QLatin1String(name));
        std::vector<TArchiveMember> members;
        QString error;
        ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok) << error.toStdString();
        ASSERT_FALSE(members.empty());
        QByteArray jpeg;
        // The page is found by the end of its name, so the folder and the start of the name may
        // differ between the four books.
        const auto page = std::find_if(members.begin(), members.end(), [](const auto& m) {
            return m.Path.endsWith(QLatin1String("_03.jpg"));
        });
        ASSERT_NE(page, members.end());
        ASSERT_EQ(file.ReadMember(*page, jpeg, error), TArchiveStatus::Ok);
        EXPECT_EQ(jpeg.size(), page->Size);
        // A JPEG starts with the marker FF D8, and the next marker begins with FF. The check
        // proves that unpacked image data came back, not just the right number of bytes.
        EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    }
}

// The password is asked once, while listing; the right one reads, a wrong one and a cancelled
// prompt give their own status, and nothing asks again.
TEST(ArchiveFile, AsksForThePasswordOnce) {
    const QByteArray secret = Pattern(20000, 9);
    struct TCase {
        const char* what;
        QByteArray archive;
        QString member;
        QByteArray password;
    };
    // The password holds a letter outside ASCII, so the bytes given when packing must match those
    // given when reading.
    std::vector<TCase> cases = {
        {"zip traditional",
         MakeArchive("zip", {{QStringLiteral("s.jpg"), secret}}, "pässwort", "zipcrypt"),
         QStringLiteral("s.jpg"), "pässwort"},
        {"zip aes", MakeArchive("zip", {{QStringLiteral("s.jpg"), secret}}, "pässwort", "aes256"),
         QStringLiteral("s.jpg"), "pässwort"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The three answers are the right password, a wrong one and none at all; the empty
        // optional stands for a cancelled prompt.
        for (const std::optional<QByteArray>& answer :
             {std::optional<QByteArray>(c.password), std::optional<QByteArray>("wrong"),
              std::optional<QByteArray>()}) {
            // A new file object for each answer: the answer is kept between calls on one object,
            // so reusing it would carry the previous answer over.
            TArchiveFile file(c.archive.constData(), size_t(c.archive.size()));
            int asked = 0;
            file.SetPasswordSource([&] {
                ++asked;
                return answer;
            });
            std::vector<TArchiveMember> members;
            QString error;
            // Expected to succeed for all three answers: ZIP encryption of this kind covers the
            // member's data and leaves its name readable. A bad password therefore shows only in
            // the read.
            ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok);
            ASSERT_EQ(members.size(), 1u);
            EXPECT_TRUE(members[0].Encrypted);
            EXPECT_EQ(asked, 1);
            QByteArray bytes;
            const TArchiveStatus s = file.ReadMember(members[0], bytes, error);
            // The second read checks that neither a failure nor a success brings the prompt back;
            // the count must still be 1 after it.
            const TArchiveStatus again = file.ReadMember(members[0], bytes, error);
            EXPECT_EQ(asked, 1);
            // An empty optional never equals a password, so the cancelled case goes to the other
            // branch together with the wrong one.
            if (answer == c.password) {
                EXPECT_EQ(s, TArchiveStatus::Ok);
                EXPECT_EQ(bytes, secret);
            } else {
                EXPECT_EQ(s,
                          answer ? TArchiveStatus::WrongPassword : TArchiveStatus::PasswordNeeded);
                EXPECT_EQ(again, s);
                EXPECT_TRUE(bytes.isEmpty());
                // A wrong password is said to be one; no password at all is said so.
                EXPECT_EQ(
                    error,
                    answer ? QStringLiteral("Invalid Password.")
                           : QStringLiteral("The archive is encrypted and no password was given."));
                EXPECT_EQ(file.PasswordCancelled(), !answer.has_value());
            }
        }
    }
}

// With the right password, a damaged encrypted ZIP member says it is damaged and one packed by an
// unknown method says so: neither is told as a wrong password.
TEST(ArchiveFile, EncryptedZipFailuresSayWhatHappened) {
    const QByteArray secret = Pattern(20000, 3);
    // The local header's method and the member's data, from its fixed fields.
    const auto dataStart = [](const QByteArray& zip) {
        const auto* p = reinterpret_cast<const uint8_t*>(zip.constData());
        // A ZIP local header has 30 fixed bytes, then the name and the extra field, whose two-byte
        // lengths stand at 26 and 28. For s.jpg without an extra field the data starts at 30 + 5 +
        // 0 = 35. This holds for the first member only, whose header is at the start of the file.
        return qsizetype(30 + LittleEndian(p + 26, 2) + LittleEndian(p + 28, 2));
    };
    const auto damage = [&](QByteArray zip) {
        // Byte 200 of the data lies past the 12-byte header of traditional encryption and past the
        // 16-byte salt and 2-byte check value of AES-256. The password is thus still recognised,
        // and the damage falls on the encrypted contents. XOR with a value other than zero is sure
        // to change the byte.
        zip[dataStart(zip) + 200] = char(zip[dataStart(zip) + 200] ^ 0x5A);
        return zip;
    };
    // Method 97 in the local header and in the central record, which the library reads.
    const auto unknownMethod = [](QByteArray zip) {
        // The method is a two-byte field, low byte first, at offset 8 of the local header and
        // offset 10 of the central record. 97 fits in the low byte, so the high one is left as it
        // is.
        zip[8] = char(97);
        // The archive holds one member, so the first central record found is the one to change.
        const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
        zip[central + 10] = char(97);
        return zip;
    };
    struct TCase {
        const char* what;
        QByteArray archive;
        TArchiveStatus status;
        const char* text;
    };
    const QByteArray traditional =
        MakeArchive("zip", {{QStringLiteral("s.jpg"), secret}}, "pässwort", "zipcrypt");
    const QByteArray aes =
        MakeArchive("zip", {{QStringLiteral("s.jpg"), secret}}, "pässwort", "aes256");
    // The helpers take the archive by value, so both traditional rows start from the same intact
    // bytes. The unknown method is tried with traditional encryption alone: an AES member has 99
    // in the method field and keeps its real method in an extra field, which this change would not
    // reach.
    const TCase cases[] = {
        {"traditional, damaged", damage(traditional), TArchiveStatus::Damaged,
         "The archive is damaged or truncated."},
        {"aes, damaged", damage(aes), TArchiveStatus::Damaged,
         "The archive is damaged or truncated."},
        {"traditional, unknown method", unknownMethod(traditional),
         TArchiveStatus::MethodUnsupported,
         "The archive member is compressed in a way that cannot be read."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TArchiveFile file(c.archive.constData(), size_t(c.archive.size()));
        // The password is set before the listing instead of through a source, so a failure below
        // cannot come from a missing answer.
        file.SetPassword("pässwort");
        std::vector<TArchiveMember> members;
        QString error;
        ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok) << error.toStdString();
        ASSERT_EQ(members.size(), 1u);
        QByteArray bytes;
        EXPECT_EQ(file.ReadMember(members[0], bytes, error), c.status);
        EXPECT_EQ(error, QString::fromUtf8(c.text));
        EXPECT_TRUE(bytes.isEmpty());
    }
}

// An encrypted 7Z in memory cannot go to the 7-Zip program, and a RAR of the older ciphers
// (before version 2.9) is decrypted by nothing here: their encrypted data or headers are refused
// with their own message and no password prompt that could not help.
TEST(ArchiveFile, RefusesWhatNothingHereDecryptsWithoutAsking) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString corpus = test::CorpusDir() + QStringLiteral("/archives/");
    // A file that cannot be opened gives an empty array, which the check for emptiness in the loop
    // turns into a failure.
    const auto read = [&](const char* name) {
        QFile f(corpus + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const auto& [name, archive] :
         {std::pair("7zip_encryption.7z", read("libarchive-7z/7zip_encryption.7z")),
          std::pair("7zip_encryption_header.7z", read("libarchive-7z/7zip_encryption_header.7z")),
          std::pair("rar.rar, version 2.0",
                    test::EncryptRar3(read("libarchive-rar/rar.rar"), "12345678", false, 20))}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(archive.isEmpty());
        TArchiveFile file(archive.constData(), size_t(archive.size()));
        int asked = 0;
        // The source would give an answer if called, so a count of zero means that no question was
        // put, not that one was cancelled.
        file.SetPasswordSource([&] {
            ++asked;
            return std::optional<QByteArray>("12345678");
        });
        std::vector<TArchiveMember> members;
        QString error;
        // Starts as the listing's status and is replaced by that of each encrypted member read. An
        // archive refused while listing leaves no such member and keeps the first status; one that
        // lists is judged by its last encrypted member. Both ways end in the same checks.
        TArchiveStatus s = file.List(members, error);
        QByteArray bytes;
        for (const TArchiveMember& m : members)
            if (m.Encrypted)
                s = file.ReadMember(m, bytes, error);
        EXPECT_EQ(s, TArchiveStatus::EncryptionUnsupported);
        EXPECT_EQ(error, QStringLiteral("The archive is encrypted in a way that cannot be read."));
        EXPECT_EQ(asked, 0);
    }
}

// An encrypted 7Z made here by 7-Zip, its data or also its headers encrypted.
QString MakeEncrypted7z(const QString& dir, const QString& name, bool headers,
                        const std::vector<TArchiveEntry>& entries, const QByteArray& password) {
    // Each archive name has a source folder of its own. Only that folder is made, so entries must
    // have plain names: a path with a subfolder could not be opened for writing below.
    const QString sources = dir + QStringLiteral("/src-") + name;
    QDir().mkpath(sources);
    // The switch -spd turns off wildcard matching, so *.png means the file of that name, and -bd
    // drops the progress indicator. The password is joined to -p without a space, as 7-Zip
    // expects.
    QStringList args = {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-spd"),
                        QStringLiteral("-p") + QString::fromUtf8(password)};
    // Without this switch only the contents are encrypted and the names stay readable; with it the
    // names need the password too.
    if (headers)
        args << QStringLiteral("-mhe=on");
    // Must be an absolute path, since the program runs in the source folder and would resolve a
    // relative one from there.
    const QString archive = dir + QLatin1Char('/') + name;
    // The double dash ends the switches, so an entry such as -p1.jpg after it is taken as a file
    // name and not as a password.
    args << QStringLiteral("--") << archive;
    for (const TArchiveEntry& e : entries) {
        // The file is closed at the end of each round, so its contents are written out before the
        // program starts.
        QFile f(sources + QLatin1Char('/') + e.Path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(e.Bytes);
        args << e.Path;
    }
    // Names are stored relative to the folder the program runs in.
    const QString old = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after the child
    // ends, before the exit code is looked at.
    QDir::setCurrent(sources);
    const int code = test::RunChild(QStringLiteral("/usr/bin/7zz"), args);
    QDir::setCurrent(old);
    return code == 0 ? archive : QString();
}

// Through the 7-Zip program: the right password opens data-encrypted and header-encrypted 7Z
// archives on the disk, a wrong one is refused in words, no answer is told as such; the
// question comes once. Names that look like switches or wildcards are read as they are.
TEST(ArchiveFile, Encrypted7zOpensThroughTheSevenZipProgram) {
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/7zz"))) << "7zz (7zip) is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TArchiveEntry> entries = {
        {QStringLiteral("-p1.jpg"), Pattern(70000, 4)},
        {QStringLiteral("*.png"), Pattern(300, 5)},
        {QStringLiteral("c.jpg"), Pattern(5000, 6)},
    };
    for (const bool headers : {false, true}) {
        SCOPED_TRACE(headers ? "headers encrypted" : "data encrypted");
        // The two rounds use different archive names, because the command a adds to an archive
        // that already exists.
        const QString archive =
            MakeEncrypted7z(dir.path(), headers ? QStringLiteral("h.7z") : QStringLiteral("d.7z"),
                            headers, entries, "geheim 7z");
        ASSERT_FALSE(archive.isEmpty());
        for (const std::optional<QByteArray>& answer :
             {std::optional<QByteArray>("geheim 7z"), std::optional<QByteArray>("wrong"),
              std::optional<QByteArray>()}) {
            SCOPED_TRACE(answer ? answer->toStdString() : "no answer");
            TArchiveFile file(archive);
            int asked = 0;
            file.SetPasswordSource([&] {
                ++asked;
                return answer;
            });
            std::vector<TArchiveMember> members;
            QString error;
            const TArchiveStatus listed = file.List(members, error);
            // One question is expected after the listing alone, even where the names could be
            // listed without a password.
            EXPECT_EQ(asked, 1);
            // An empty optional also differs from the password, so this covers the wrong answer
            // and the missing one. With the names hidden there is no member to read, and the round
            // ends here.
            if (headers && answer != "geheim 7z") {
                // Encrypted headers: the password is tried by the listing itself.
                EXPECT_EQ(listed,
                          answer ? TArchiveStatus::WrongPassword : TArchiveStatus::PasswordNeeded);
                EXPECT_EQ(error, answer ? QStringLiteral("Invalid Password.")
                                        : QStringLiteral("The archive is encrypted and no "
                                                         "password was given."));
                EXPECT_TRUE(members.empty());
                continue;
            }
            // Reached with the right password, or with any answer when only the data is encrypted:
            // then the names list and the password is judged by the reads below.
            ASSERT_EQ(listed, TArchiveStatus::Ok) << error.toStdString();
            ASSERT_EQ(members.size(), entries.size());
            // 7-Zip stores the members in an order of its own.
            for (const TArchiveMember& m : members) {
                SCOPED_TRACE(m.Path.toStdString());
                const auto e =
                    std::find_if(entries.begin(), entries.end(),
                                 [&](const TArchiveEntry& x) { return x.Path == m.Path; });
                ASSERT_NE(e, entries.end());
                EXPECT_EQ(m.Size, e->Bytes.size());
                EXPECT_TRUE(m.Encrypted);
                QByteArray bytes;
                const TArchiveStatus s = file.ReadMember(m, bytes, error);
                if (answer == "geheim 7z") {
                    EXPECT_EQ(s, TArchiveStatus::Ok) << error.toStdString();
                    // Compared inside EXPECT_TRUE, so a mismatch does not print up to 70,000
                    // bytes.
                    EXPECT_TRUE(bytes == e->Bytes);
                } else {
                    EXPECT_EQ(s, answer ? TArchiveStatus::WrongPassword
                                        : TArchiveStatus::PasswordNeeded);
                    EXPECT_EQ(error, answer ? QStringLiteral("Invalid Password.")
                                            : QStringLiteral("The archive is encrypted and no "
                                                             "password was given."));
                    EXPECT_TRUE(bytes.isEmpty());
                }
            }
            // Still one question after three reads, whether they succeeded or failed.
            EXPECT_EQ(asked, 1);
        }
    }
}

// The program's road keeps the limits of the library's: members beyond the size limit, or
// beyond the expansion ratio of the archive, and archives of too many members are refused.
TEST(ArchiveFile, Encrypted7zKeepsTheArchiveLimits) {
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/7zz"))) << "7zz (7zip) is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TArchiveEntry> entries = {
        {QStringLiteral("a.jpg"), Pattern(9000, 1)},
        {QStringLiteral("b.jpg"), QByteArray(200000, 'x')},
    };
    for (const bool headers : {false, true}) {
        SCOPED_TRACE(headers ? "headers encrypted" : "data encrypted");
        const QString archive =
            MakeEncrypted7z(dir.path(), headers ? QStringLiteral("h.7z") : QStringLiteral("d.7z"),
                            headers, entries, "pw");
        ASSERT_FALSE(archive.isEmpty());
        // Returns the file that was listed, so the reads that follow use the same password and
        // limits. The error text stays inside; callers judge by the status.
        const auto open = [&](TArchiveLimits limits, std::vector<TArchiveMember>& members,
                              TArchiveStatus& listed) {
            auto file = std::make_unique<TArchiveFile>(archive, limits);
            file->SetPassword("pw");
            QString error;
            listed = file->List(members, error);
            return file;
        };
        std::vector<TArchiveMember> members;
        TArchiveStatus listed{};
        QByteArray bytes;
        QString error;
        {
            TArchiveLimits limits;
            // The limit lies between the two members, 9,000 and 200,000 bytes. The listing still
            // succeeds with both; only reading the larger one is refused.
            limits.MaxMemberBytes = 100000;
            auto file = open(limits, members, listed);
            ASSERT_EQ(listed, TArchiveStatus::Ok);
            ASSERT_EQ(members.size(), 2u);
            EXPECT_EQ(file->ReadMemberByPath(QStringLiteral("a.jpg"), bytes, error),
                      TArchiveStatus::Ok);
            EXPECT_EQ(bytes, entries[0].Bytes);
            for (const TArchiveMember& m : members) {
                if (m.Path == QLatin1String("b.jpg")) {
                    EXPECT_EQ(file->ReadMember(m, bytes, error), TArchiveStatus::MemberTooLarge);
                }
            }
            // The buffer held the 9,000 bytes of a.jpg from the read before, so this shows that a
            // refused read empties it.
            EXPECT_TRUE(bytes.isEmpty());
        }
        {
            // 200,000 bytes of one letter pack to a few hundred: far beyond 8 times.
            TArchiveLimits limits;
            limits.MaxExpansionRatio = 8;
            // The 200,000 bytes of b.jpg are above this floor and are refused for their ratio; the
            // 9,000 of a.jpg are below it and are read.
            limits.RatioFloorBytes = 50000;
            auto file = open(limits, members, listed);
            ASSERT_EQ(listed, TArchiveStatus::Ok);
            EXPECT_EQ(file->ReadMemberByPath(QStringLiteral("b.jpg"), bytes, error),
                      TArchiveStatus::Bomb);
            EXPECT_TRUE(bytes.isEmpty());
            // Read after the refusal, which shows that one refused member does not make the file
            // object unusable.
            EXPECT_EQ(file->ReadMemberByPath(QStringLiteral("a.jpg"), bytes, error),
                      TArchiveStatus::Ok);
        }
        {
            TArchiveLimits limits;
            limits.MaxEntries = 1;
            // Two members against a limit of one. The returned file is dropped at once, as only
            // the listing's status matters.
            open(limits, members, listed);
            EXPECT_EQ(listed, TArchiveStatus::TooManyEntries);
        }
    }
}

// Names that climb out are listed as they are and read into memory only: nothing appears on
// the disk, here or above.
TEST(ArchiveFile, ClimbingNamesAreOnlyListed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Working one folder down keeps the parent inside the temporary folder: from here both
    // ../escape.jpg and ok/../../up.jpg would land in dir, where the check at the end would find
    // them.
    const QString inner = dir.path() + QStringLiteral("/in");
    ASSERT_TRUE(QDir().mkpath(inner));
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(inner);
    const std::vector<TArchiveEntry> entries = {
        {QStringLiteral("../escape.jpg"), Pattern(100, 1)},
        {QStringLiteral("/abs/olute.jpg"), Pattern(100, 2)},
        {QStringLiteral("ok/../../up.jpg"), Pattern(100, 3)},
        {QStringLiteral("fine/name..jpg"), Pattern(100, 4)},
    };
    const QByteArray bytes = MakeArchive("ustar", entries);
    TArchiveFile file(bytes.constData(), size_t(bytes.size()));
    std::vector<TArchiveMember> members;
    QString error;
    ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok);
    ASSERT_EQ(members.size(), 4u);
    for (size_t i = 0; i < members.size(); ++i) {
        // The first three climb: by a leading parent step, by an absolute path, and by going up
        // twice after one step down. In the fourth the two dots are part of a file name, so it
        // does not.
        EXPECT_EQ(members[i].Climbs, i < 3) << members[i].Path.toStdString();
        QByteArray read;
        EXPECT_EQ(file.ReadMember(members[i], read, error), TArchiveStatus::Ok);
        EXPECT_EQ(read, entries[i].Bytes);
    }
    // Restored before the checks, which use absolute paths, and before the temporary folder is
    // removed.
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("in")});
    EXPECT_TRUE(QDir(inner).isEmpty());
}

// Hostile archives end in a clear status: never a crash, never a huge allocation.
TEST(ArchiveFile, RefusesHostileArchives) {
    // A member that claims 10 GB, carried by 1 MB.
    {
        // The header claims 10,737,418,240 bytes while 1,048,576 follow. The shift needs 64 bits,
        // as the result does not fit in an int.
        const QByteArray tar =
            test::MakeTarClaiming(QStringLiteral("bomb.jpg"), int64_t{10} << 30, 1 << 20);
        TArchiveFile file(tar.constData(), size_t(tar.size()));
        std::vector<TArchiveMember> members;
        QString error;
        TArchiveListInfo info;
        ASSERT_EQ(file.List(members, error, &info), TArchiveStatus::Ok);
        ASSERT_EQ(members.size(), 1u);
        // The missing data does not fail the listing; it is reported through the info, and the
        // member keeps the size it claims.
        EXPECT_TRUE(info.Truncated);
        EXPECT_EQ(members[0].Size, int64_t{10} << 30);
        QByteArray read;
        EXPECT_EQ(file.ReadMember(members[0], read, error), TArchiveStatus::MemberTooLarge);
        EXPECT_FALSE(error.isEmpty());
    }
    // Zeros that expand far beyond the archive, and a member over the size limit.
    {
        const QByteArray zip =
            MakeArchive("zip", {{QStringLiteral("z.bmp"), QByteArray(8 << 20, '\0')}});
        // 8,388,608 zeros in fewer than 65,536 bytes mean an expansion of more than 128 times.
        ASSERT_LT(zip.size(), 64 * 1024);
        // The limits are filled in by position, so reordering the fields of TArchiveLimits would
        // change what these rows test. The last row takes the defaults and shows that the same
        // archive is readable under them.
        struct TCase {
            TArchiveLimits limits;
            TArchiveStatus status;
        } cases[] = {
            {{int64_t{1} << 30, 65536, 256, 1 << 20}, TArchiveStatus::Bomb},
            {{1 << 20, 65536, 256, int64_t{64} << 20}, TArchiveStatus::MemberTooLarge},
            {{}, TArchiveStatus::Ok},
        };
        for (const TCase& c : cases) {
            TArchiveFile file(zip.constData(), size_t(zip.size()), c.limits);
            std::vector<TArchiveMember> members;
            QString error;
            ASSERT_EQ(file.List(members, error), TArchiveStatus::Ok);
            QByteArray read;
            EXPECT_EQ(file.ReadMember(members[0], read, error), c.status);
            EXPECT_EQ(read.size(), c.status == TArchiveStatus::Ok ? 8 << 20 : 0);
        }
    }
    // Truncated at every few bytes, and bytes that are no archive.
    {
        const QByteArray zip = MakeArchive("zip", {{QStringLiteral("a.jpg"), Pattern(3000, 1)},
                                                   {QStringLiteral("b.jpg"), Pattern(3000, 2)}});
        // Starts with an empty archive, then 97, 194 and so on, so the cuts fall in headers, data
        // and the directory at the end.
        for (qsizetype cut = 0; cut < zip.size(); cut += 97) {
            const QByteArray part = zip.left(cut);
            TArchiveFile file(part.constData(), size_t(part.size()));
            std::vector<TArchiveMember> members;
            QString error;
            const TArchiveStatus s = file.List(members, error);
            // A cut archive may be refused or may still list something; both are accepted, but a
            // refusal must carry a message.
            if (s != TArchiveStatus::Ok) {
                EXPECT_FALSE(error.isEmpty());
                continue;
            }
            for (const TArchiveMember& m : members) {
                QByteArray read;
                const TArchiveStatus r = file.ReadMember(m, read, error);
                EXPECT_TRUE(r == TArchiveStatus::Ok || !error.isEmpty());
                // A read that reports success must deliver the whole size listed, so a shortened
                // member cannot pass as complete.
                if (r == TArchiveStatus::Ok) {
                    EXPECT_EQ(read.size(), m.Size);
                }
            }
        }
        const QByteArray text("just some words, no archive\n");
        TArchiveFile file(text.constData(), size_t(text.size()));
        std::vector<TArchiveMember> members;
        QString error;
        EXPECT_EQ(file.List(members, error), TArchiveStatus::NotArchive);
        EXPECT_EQ(error, QStringLiteral("File format NOT supported."));
    }
}

// Names whose tree or order would cost out of proportion are refused with what is wrong; the
// deepest and longest allowed are listed.
TEST(ArchiveFile, RefusesNamesTooDeepOrTooLong) {
    // The file itself counts as a level: levels(3) is d/d/x.jpg. The length is 2 * (n - 1) + 5, so
    // 257 levels take 517 characters and are refused for depth, while 200,000 take 400,003 and are
    // refused for length.
    const auto levels = [](int n) {
        return QStringLiteral("d/").repeated(n - 1) + QStringLiteral("x.jpg");
    };
    TArchiveLimits fewChars;
    fewChars.MaxNameChars = 100000;
    // Forty names of 3,005 or 3,006 characters, each within the limit for one name, add up to
    // 120,230 and pass the total of 100,000 set above.
    std::vector<TArchiveEntry> many(40);
    for (size_t i = 0; i < many.size(); ++i)
        many[i].Path =
            QString::number(i) + QString(3000, QLatin1Char('n')) + QStringLiteral(".jpg");
    struct TCase {
        const char* what;
        std::vector<TArchiveEntry> entries;
        TArchiveLimits limits;
        TArchiveStatus status;
        QString text;
    };
    // The pairs stand on both sides of a limit: 256 and 257 levels, and 4,092 or 4,093 letters
    // plus the four of .jpg for 4,096 and 4,097 characters.
    const TCase cases[] = {
        {"200,000 levels",
         {{levels(200000), "x"}},
         {},
         TArchiveStatus::NameTooLong,
         QStringLiteral("The archive's member names are too long.")},
        {"257 levels",
         {{levels(257), "x"}},
         {},
         TArchiveStatus::PathTooDeep,
         QStringLiteral("The archive holds a member in too many levels of folders.")},
        {"256 levels", {{levels(256), "x"}}, {}, TArchiveStatus::Ok, {}},
        {"a name of 4,097 characters",
         {{QString(4093, QLatin1Char('n')) + QStringLiteral(".jpg"), "x"}},
         {},
         TArchiveStatus::NameTooLong,
         QStringLiteral("The archive's member names are too long.")},
        {"a name of 4,096 characters",
         {{QString(4092, QLatin1Char('n')) + QStringLiteral(".jpg"), "x"}},
         {},
         TArchiveStatus::Ok,
         {}},
        {"names beyond the total", many, fewChars, TArchiveStatus::NameTooLong,
         QStringLiteral("The archive's member names are too long.")},
        {"the same names within it", many, {}, TArchiveStatus::Ok, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray tar = test::MakeTar(c.entries, "xz");
        TArchiveFile file(tar.constData(), size_t(tar.size()), c.limits);
        std::vector<TArchiveMember> members;
        QString error;
        EXPECT_EQ(file.List(members, error), c.status);
        EXPECT_EQ(error, c.text);
        // A refused name leaves no members at all, not even those before it.
        EXPECT_EQ(members.size(), c.status == TArchiveStatus::Ok ? c.entries.size() : 0u);
    }
}

// A compressed TAR is unpacked to pass over a member: the listing stops before the member that
// lies beyond the unpack limit, keeps what it found and says why; that member is not read either.
// A plain TAR is passed over by seeking and lists whole.
TEST(ArchiveFile, StopsBeforeUnpackingTooMuchOfACompressedTar) {
    const std::vector<TArchiveEntry> entries = {
        {QStringLiteral("a.png"), Pattern(1000, 1)},
        {QStringLiteral("zeros.bin"), QByteArray(4 << 20, '\0')},
        {QStringLiteral("b.png"), Pattern(1000, 2)}};
    TArchiveLimits small;
    // The zeros between the two pictures take 4,194,304 bytes, four times this limit of 1,048,576,
    // so b.png cannot be reached in a compressed TAR without exceeding it.
    small.MaxUnpackBytes = 1 << 20;
    small.MaxUnpackRatio = 1;
    const QString stopped = QStringLiteral("The archive unpacks to too much data before its next "
                                           "member: the members after that point are not read.");
    // The cast gives the null pointer the type of the other elements; a bare nullptr would keep
    // the list's type from being deduced.
    for (const char* filter : {"gzip", "bzip2", "xz", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(filter ? filter : "plain");
        const QByteArray tar = test::MakeTar(entries, filter);
        for (const bool limited : {true, false}) {
            TArchiveFile file(tar.constData(), size_t(tar.size()),
                              limited ? small : TArchiveLimits{});
            std::vector<TArchiveMember> members;
            QString error;
            TArchiveListInfo info;
            // Stopping early still counts as a successful listing; the reason is in info.Stop, so
            // a caller that looks only at the status would miss that members are lacking.
            ASSERT_EQ(file.List(members, error, &info), TArchiveStatus::Ok);
            const bool stops = limited && filter != nullptr;
            EXPECT_EQ(info.Stop, stops ? TArchiveStatus::UnpackLimit : TArchiveStatus::Ok);
            EXPECT_FALSE(info.Truncated);
            // The two are a.png and zeros.bin: the header of zeros.bin comes before its data, so
            // it is listed although its contents are not passed over.
            EXPECT_EQ(members.size(), stops ? 2u : 3u);
            QByteArray bytes;
            EXPECT_EQ(file.ReadMemberByPath(QStringLiteral("a.png"), bytes, error),
                      TArchiveStatus::Ok);
            EXPECT_EQ(bytes, entries[0].Bytes);
            EXPECT_EQ(file.ReadMemberByPath(QStringLiteral("b.png"), bytes, error),
                      stops ? TArchiveStatus::UnpackLimit : TArchiveStatus::Ok);
            // The successful read must leave the error empty, and the buffer, filled by a.png just
            // before, must be emptied by the refused one.
            EXPECT_EQ(error, stops ? stopped : QString());
            EXPECT_EQ(bytes, stops ? QByteArray() : entries[2].Bytes);
        }
    }
}

TEST(ArchiveFile, RefusesAnArchiveOfAHundredThousandMembers) {
    // The entries have names but no contents, so the number of members is what the default limits
    // refuse here.
    std::vector<TArchiveEntry> entries(100000);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].Path = QString::number(i) + QStringLiteral(".jpg");
    const QByteArray zip = MakeArchive("zip", entries);
    TArchiveFile file(zip.constData(), size_t(zip.size()));
    std::vector<TArchiveMember> members;
    QString error;
    EXPECT_EQ(file.List(members, error), TArchiveStatus::TooManyEntries);
    // Unlike the unpack limit, which keeps the members found so far, too many members leave the
    // list empty.
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(error, QStringLiteral("The archive holds too many members."));
}

} // namespace
} // namespace orbipix::archive
