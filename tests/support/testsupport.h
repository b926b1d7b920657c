// Helpers shared by the tests: where the shared corpus lies, scratch folders.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace orbipix::test {

// The shared folder beside the checkout (corpus/, with MANIFEST.tsv and REFERENCE.tsv).
QString SharedDir();
// The corpus folder; tests that need it fail when it is absent (ORBIPIX_REQUIRE_CORPUS).
QString CorpusDir();
// Empty when the corpus and its REFERENCE.tsv are there; otherwise a message saying what is
// missing and where it was looked for.
QString CorpusMissing();

// The libraries a built program or library names as needed (its dynamic section's entries,
// e.g. "libQt6Core.so.6"); nothing when readelf (binutils) is not installed.
std::optional<QStringList> NeededLibraries(const QString& binary);
// Whether one of those names starts with `prefix` ("libQt6Gui" names libQt6Gui.so.6).
bool NamesLibrary(const QStringList& needed, const char* prefix);

} // namespace orbipix::test

// Fails the current test when the corpus is absent: every run, CI included, is meant to have it,
// and a skipped corpus test would hide that the readers went unchecked.
#define ORBIPIX_REQUIRE_CORPUS()                                                                   \
    do {                                                                                           \
        const QString corpusMissing = ::orbipix::test::CorpusMissing();                            \
        if (!corpusMissing.isEmpty())                                                              \
            FAIL() << corpusMissing.toStdString();                                                 \
    } while (false)
