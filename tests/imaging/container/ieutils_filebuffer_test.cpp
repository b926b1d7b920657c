/*
 * Checks that image data kept in temporary files stays private, disappears with its owner and
 * gives way to memory when no file can be had. TIETemporaryFileStream is tested through its
 * descriptor, TIEBitmap through a memory threshold of 0, which asks for a file, and TIEFileBuffer
 * through mapped blocks. The folder, the global threshold and the allocation hooks are shared by
 * the whole process, so a test that changes them must put them back.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

// Temporary files go to a scratch folder of the test's own, with either way of making them.
class TempFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        IETempFolder = folder_.path();
        IEAllocationTestHooks.noUnnamedTempFiles = GetParam();
    }
    // Without this reset, later tests would go on using a deleted folder and file-backed images.
    void TearDown() override {
        IETempFolder.clear();
        IEMemoryThreshold = -1;
        IEAllocationTestHooks = TIEAllocationTestHooks{};
    }
    // Hidden and system entries are listed too, so that a dot file or a dangling link would also
    // be seen.
    QStringList FilesLeft() const {
        return QDir(folder_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder_;
};

TEST_P(TempFileTest, FilesAreNamelessPrivateAndLeaveNothingBehind) {
    TIETemporaryFileStream stream(IETempFolder, QStringLiteral("IMG"));
    struct stat st {};
    // The file has no path to look up, so its mode and link count are read through the open
    // descriptor.
    ASSERT_EQ(fstat(stream.Handle(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u) << "no name in any folder";
    EXPECT_TRUE(FilesLeft().isEmpty());

    IEMemoryThreshold = 0;
    {
        TIEBitmap image(50, 40, ie24RGB);
        ASSERT_EQ(image.Location(), ieFile);
        image.Fill(0x123456);
        EXPECT_EQ(image.GetPixelRGB(49, 39), (TRGB{0x12, 0x34, 0x56}));
        EXPECT_TRUE(FilesLeft().isEmpty());
    }
    EXPECT_TRUE(FilesLeft().isEmpty());
}

TEST_P(TempFileTest, AKilledProcessLeavesNoFile) {
    // SIGKILL runs no destructors, so just the kernel can release the files, which works because
    // they have no name by then. The child leaves with _exit, since a normal return would run the
    // rest of the test program in the copy. Code 3 means an image was not in a file, 4 that the
    // kill had no effect.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IEMemoryThreshold = 0;
        TIEBitmap a(300, 200, ie24RGB);
        TIEBitmap b(300, 200, ie8g);
        a.Fill(0xFF);
        b.Fill(1);
        if (a.Location() != ieFile || b.Location() != ieFile)
            _exit(3);
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_TRUE(FilesLeft().isEmpty()) << FilesLeft().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, TempFileTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "NamedThenUnlinked" : "Unnamed";
});

TEST(TIETemporaryFileStream, AFolderThatCannotHoldFilesRaises) {
    try {
        TIETemporaryFileStream stream(QStringLiteral("/nonexistent/folder"), QStringLiteral("IMG"));
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unable to create ")));
    }

    // An image that cannot have its file falls back to memory.
    IETempFolder = QStringLiteral("/nonexistent/folder");
    IEMemoryThreshold = 0;
    TIEBitmap image(10, 10, ie8g);
    EXPECT_EQ(image.Location(), ieMemory);
    EXPECT_FALSE(image.IsEmpty());
    // This test has no fixture, so it restores the settings itself.
    IETempFolder.clear();
    IEMemoryThreshold = -1;
}

// The test programs limit the size of a temporary file (see test_main.cpp), so that hostile
// sizes in many tests at once cannot fill the disk: a larger file fails as on a full disk, and an
// image that wanted one stays in memory.
TEST(TIETemporaryFileStream, TestRunsLimitTheSizeOfAFile) {
    const int64_t limit = qgetenv("ORBIPIX_TEMP_FILE_LIMIT").toLongLong();
    ASSERT_EQ(limit, 256 << 20) << "test_main sets the limit";
    TIETemporaryFileStream stream(IEEffectiveTempFolder(), QStringLiteral("IMG"));
    stream.SetSize(1 << 20);
    struct stat st {};
    ASSERT_EQ(fstat(stream.Handle(), &st), 0);
    // st_blocks counts the 512-byte units really allocated; a sparse file of this size would
    // report fewer.
    EXPECT_GE(int64_t(st.st_blocks) * 512, 1 << 20) << "the size is reserved";
    try {
        stream.SetSize(limit + 1);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unable to enlarge")));
    }
    EXPECT_EQ(stream.Size(), 1 << 20);
    stream.SetSize(10);
    EXPECT_EQ(stream.Size(), 10);

    TIEBitmap image;
    image.SetMemoryThreshold(0);
    // The width is 268435456 / 3 / 1024 + 1 = 87382, and 87382 x 3 x 1024 bytes is 2048 over the
    // limit even before row padding.
    ASSERT_TRUE(image.Allocate(int32_t(limit / 3 / 1024) + 1, 1024, ie24RGB));
    EXPECT_EQ(image.Location(), ieMemory);
}

TEST(TIEFileBuffer, MapsCopiesAndWritesBackBlocks) {
    for (bool onFile : {true, false}) {
        SCOPED_TRACE(onFile ? "file" : "memory stream");
        TIEFileBuffer buffer;
        EXPECT_FALSE(buffer.IsAllocated());
        ASSERT_TRUE(buffer.AllocateFile(QStringLiteral("IMG"), onFile, 10000));
        uint8_t* block = buffer.MapBuffer(iedRead, 10000, 0);
        EXPECT_TRUE(std::all_of(block, block + 10000, [](uint8_t b) { return b == 0; }));
        block[5] = 1;
        buffer.UnmapBuffer(block); // read-only: the change is dropped
        uint8_t* again = buffer.MapBuffer(iedRead | iedWrite, 10, 0);
        EXPECT_EQ(again[5], 0);
        again[5] = 2;
        // The write to again is still pending, so this mapping sees the stored 0. UnmapAll then
        // stores the 2, and the stale copy in overlap cannot overwrite it because it was mapped
        // for reading.
        uint8_t* overlap = buffer.MapBuffer(iedRead, 10, 0);
        EXPECT_EQ(overlap[5], 0) << "each mapping is its own copy";
        buffer.UnmapAll();
        EXPECT_EQ(buffer.MapBuffer(iedRead, 10, 0)[5], 2);
        buffer.Close();
        EXPECT_FALSE(buffer.IsAllocated());
    }
}

TEST(TIEFileBuffer, CopyToMovesTheBytesBetweenFiles) {
    constexpr int64_t kSize = 2500000;
    TIEFileBuffer source;
    TIEFileBuffer dest;
    ASSERT_TRUE(source.AllocateFile(QStringLiteral("IMG"), true, kSize));
    ASSERT_TRUE(dest.AllocateFile(QStringLiteral("IMG"), true, kSize));
    uint8_t* block = source.MapBuffer(iedWrite, kSize, 0);
    // i * 7 alone repeats every 256 bytes; i / 1000 breaks that, so a block landing 1048576 bytes
    // off would differ by 24 or 25.
    for (int64_t i = 0; i < kSize; ++i)
        block[i] = uint8_t(i * 7 + i / 1000);
    source.CopyTo(dest, kSize, 0); // releases the pending write first
    const uint8_t* copied = dest.MapBuffer(iedRead, kSize, 0);
    for (int64_t i = 0; i < kSize; ++i)
        ASSERT_EQ(copied[i], uint8_t(i * 7 + i / 1000)) << i;
}

TEST(TIEFileBuffer, AnImpossibleSizeFails) {
    TIEFileBuffer buffer;
    // The cast comes first because a plain int cannot be shifted by 62. Both kinds of storage must
    // report the failure by returning false.
    EXPECT_FALSE(buffer.AllocateFile(QStringLiteral("IMG"), true, int64_t(1) << 62));
    EXPECT_FALSE(buffer.IsAllocated());
    EXPECT_FALSE(buffer.AllocateFile(QStringLiteral("IMG"), false, int64_t(1) << 62));
}

} // namespace
} // namespace orbipix
