// Helpers shared by the tests: where the shared corpus lies, scratch folders.
#pragma once

#include <QString>

namespace orbipix::test {

// The shared folder beside the checkout (corpus/, with MANIFEST.tsv and REFERENCE.tsv).
QString SharedDir();
// The corpus folder; tests that need it skip when it is absent.
QString CorpusDir();

} // namespace orbipix::test
