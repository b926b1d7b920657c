// The hand-over decoder on arbitrary bytes from a peer: fed in the pieces the server reads, it
// must hold no more than one bounded message and stop at the first bad one.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "platform/singleinstance/singleinstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using orbipix::THandOverDecoder;
    THandOverDecoder decoder;
    size_t at = 0;
    while (at < size) {
        const qint64 wanted = decoder.BytesWanted();
        if (wanted <= 0 || wanted > 5 + (orbipix::kMaxHandOverPathLength + 1) * 2)
            std::abort();
        const size_t n = std::min<size_t>(size - at, static_cast<size_t>(wanted));
        const auto result = decoder.Add(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n)));
        at += n;
        if (result == THandOverDecoder::hdBad)
            break;
        if (result == THandOverDecoder::hdPath &&
            (decoder.Path().size() > orbipix::kMaxHandOverPathLength ||
             decoder.Path().contains(QChar(0))))
            std::abort();
    }
    return 0;
}
