/*
 * Loads libraries by file name and checks that binding their functions is all or nothing. Open
 * tries a list of names and writes the addresses it finds, through a table of slots, into the
 * caller's function pointers; on failure those pointers are null and a problem text says why. The
 * loaders made by the macro hand out one table for the process, bound on first use.
 */
#include <cstring>
#include <utility>

#include <zlib.h>

#include <gtest/gtest.h>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix {
namespace {

// zlib is on every machine that runs the program (Qt needs it).
struct TZlibCalls {
    const char* (*Version)() = nullptr;
    unsigned long (*Adler32)(unsigned long adler, const unsigned char* buf, unsigned len) = nullptr;
    int (*Missing)() = nullptr;
};

struct TOpenCase {
    const char* name;
    QStringList fileNames;
    bool withMissingCall;
    bool opens;
    QStringList problemHas; // every text the problem must hold
};

TEST(TSharedLibrary, OpensTheFirstLoadableNameAndFillsAllCallsOrNone) {
    const QString zlib = QStringLiteral("libz.so.1");
    const QString absent = QStringLiteral("liborbipix-no-such-library.so.1");
    const TOpenCase cases[] = {
        {"the one name loads", {zlib}, false, true, {}},
        {"a later name loads", {absent, zlib}, false, true, {}},
        {"no name loads",
         {absent, QStringLiteral("liborbipix-neither.so.2")},
         false,
         false,
         {absent, QStringLiteral("liborbipix-neither.so.2")}},
        {"no name given", {}, false, false, {}},
        {"a call is missing",
         {zlib},
         true,
         false,
         {QStringLiteral("libz.so.1 lacks orbipixNoSuchCall")}},
    };
    for (const TOpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TZlibCalls calls;
        // The slots refer to the fields of calls, so Open fills the struct directly and calls has
        // to outlive the table.
        std::vector<TSymbolSlot> table = {{"zlibVersion", calls.Version},
                                          {"adler32", calls.Adler32}};
        // Put last, so that a lookup in table order finds the two real functions before it fails;
        // both must still end up null.
        if (c.withMissingCall)
            table.push_back({"orbipixNoSuchCall", calls.Missing});
        QString problem = QStringLiteral("left from before");
        TSharedLibrary library = TSharedLibrary::Open(c.fileNames, table, problem);
        EXPECT_EQ(library.IsOpen(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            ASSERT_NE(calls.Version, nullptr);
            ASSERT_NE(calls.Adler32, nullptr);
            EXPECT_EQ(calls.Version()[0], '1');
            // The low half is 1 + 97 + 98 + 99 = 295 = 0x127; the high half adds up the running
            // sums, 98 + 196 + 295 = 589 = 0x24d.
            EXPECT_EQ(calls.Adler32(1, reinterpret_cast<const unsigned char*>("abc"), 3),
                      0x024d0127UL);
        } else {
            // A failed open never leaves part of the table filled, nor a stale message.
            EXPECT_EQ(calls.Version, nullptr);
            EXPECT_EQ(calls.Adler32, nullptr);
            EXPECT_FALSE(problem.isEmpty());
            EXPECT_NE(problem, QStringLiteral("left from before"));
            for (const QString& part : c.problemHas)
                EXPECT_TRUE(problem.contains(part)) << problem.toStdString();
        }
    }
}

TEST(TSharedLibrary, StaysOpenWhenMovedAndClosesOnce) {
    TZlibCalls calls;
    QString problem;
    TSharedLibrary first = TSharedLibrary::Open({QStringLiteral("libz.so.1")},
                                                {{"zlibVersion", calls.Version}}, problem);
    ASSERT_TRUE(first.IsOpen()) << problem.toStdString();
    // Moving hands over the open library, so the bound pointer stays callable while first reports
    // closed.
    TSharedLibrary second = std::move(first);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(calls.Version()[0], '1');
    // Assigning an empty library closes the one held, so calls.Version must not be called from
    // here on.
    second = TSharedLibrary();
    EXPECT_FALSE(second.IsOpen());
    second.Close(); // closing a closed library is harmless
}

// Bound on first use: the table comes once for the process, typed by the library's header; a
// library that cannot be loaded gives no table and says why, every time it is asked.
#define ORBIPIX_TEST_ZLIB_CALLS(X) X(zlibVersion) X(adler32)
// The X list gives the symbols to bind; each becomes a member of the table under its own name,
// typed by zlib.h.
ORBIPIX_LAZY_LIBRARY(TLazyZlib, LazyZlib, "libz.so.1", ORBIPIX_TEST_ZLIB_CALLS)
ORBIPIX_LAZY_LIBRARY(TLazyAbsent, LazyAbsent, "liborbipix-no-such-library.so.1",
                     ORBIPIX_TEST_ZLIB_CALLS)

TEST(LazyLibrary, LoadsOnceOnFirstUseOrSaysWhyNot) {
    QString problem = QStringLiteral("left from before");
    const TLazyZlib* zlib = LazyZlib(&problem);
    ASSERT_NE(zlib, nullptr) << problem.toStdString();
    EXPECT_TRUE(problem.isEmpty());
    // The same address shows that the table is kept, not built again; the problem argument may be
    // left out.
    EXPECT_EQ(LazyZlib(), zlib);
    EXPECT_EQ(zlib->zlibVersion()[0], '1');
    EXPECT_EQ(zlib->adler32(1, reinterpret_cast<const Bytef*>("abc"), 3), 0x024d0127UL);

    // The text is cleared before each attempt, so the second one has to write the reason anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        problem.clear();
        EXPECT_EQ(LazyAbsent(&problem), nullptr);
        EXPECT_TRUE(problem.contains(QStringLiteral("liborbipix-no-such-library.so.1")))
            << problem.toStdString();
    }
}

} // namespace
} // namespace orbipix
