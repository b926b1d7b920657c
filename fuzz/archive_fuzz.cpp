// Drives the archive layer with hostile or cut archives held in memory: listing and reading
// members must end in a status with a message or succeed, never read past the bytes given, and
// never hold more than the limits allow. Built as a libFuzzer target, or with a replay main as a
// test.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/archive/archivefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix::archive;
    TArchiveLimits limits;
    limits.MaxMemberBytes = 4 << 20;
    limits.MaxEntries = 4096;
    limits.RatioFloorBytes = 1 << 20;
    limits.MaxUnpackBytes = 1 << 20;
    limits.MaxUnpackRatio = 16;
    TArchiveFile file(data, size, limits);
    // An encrypted ZIP or RAR gets a password, so that its decryption is driven too.
    file.SetPasswordSource([] { return std::optional<QByteArray>("password"); });
    std::vector<TArchiveMember> members;
    QString error;
    if (file.List(members, error) != TArchiveStatus::Ok) {
        if (error.isEmpty())
            std::abort(); // a failure must say why
        return 0;
    }
    if (members.size() > size_t(limits.MaxEntries))
        std::abort();
    for (size_t i = 0; i < std::min<size_t>(members.size(), 8); ++i) {
        QByteArray bytes;
        const TArchiveStatus s = file.ReadMember(members[i], bytes, error);
        if (s != TArchiveStatus::Ok && (error.isEmpty() || !bytes.isEmpty()))
            std::abort();
        if (bytes.size() > limits.MaxMemberBytes)
            std::abort();
    }
    return 0;
}
