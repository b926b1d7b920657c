// A small writer of TIFF structures for the reader's tests: the header, pixel data at offset 8,
// then one directory per page with its out-of-line values, in either byte order.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>

namespace orbipix::test {

struct TTiffTag {
    uint16_t tag;
    uint16_t type;
    // One number per value; RATIONAL and SRATIONAL take two (numerator, denominator).
    std::vector<uint64_t> values;
};

inline int TiffBuilderTypeSize(uint16_t type) {
    switch (type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 1;
    }
}

// loopTo: the page the last directory links back to (-1: the chain ends). linked false: every
// directory ends its own chain (sub-directories). offsets receives where each directory lies.
inline QByteArray MakeTiff(bool little, const QByteArray& data,
                           const std::vector<std::vector<TTiffTag>>& pages, int loopTo = -1,
                           bool linked = true, std::vector<uint32_t>* offsets = nullptr) {
    QByteArray out;
    const auto put = [&](QByteArray& b, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
            b.append(char((v >> shift) & 0xFF));
        }
    };
    out.append(little ? "II" : "MM", 2);
    put(out, 42, 2);
    const auto firstDir = uint32_t(8 + data.size() + (data.size() & 1));
    put(out, pages.empty() ? 0 : firstDir, 4);
    out.append(data);
    if (data.size() & 1)
        out.append('\0');
    std::vector<uint32_t> dirOffsets;
    std::vector<qsizetype> linkAt;
    for (const auto& page : pages) {
        dirOffsets.push_back(uint32_t(out.size()));
        const qsizetype dirSize = 2 + 12 * qsizetype(page.size()) + 4;
        QByteArray extra;
        QByteArray dir;
        put(dir, page.size(), 2);
        for (const TTiffTag& t : page) {
            const int unit = TiffBuilderTypeSize(t.type);
            const bool pairs = t.type == 5 || t.type == 10;
            const size_t count = pairs ? t.values.size() / 2 : t.values.size();
            QByteArray bytes;
            for (uint64_t v : t.values)
                put(bytes, v, pairs ? 4 : unit);
            put(dir, t.tag, 2);
            put(dir, t.type, 2);
            put(dir, count, 4);
            if (bytes.size() <= 4) {
                bytes.append(QByteArray(4 - bytes.size(), '\0'));
                dir.append(bytes);
            } else {
                put(dir, uint64_t(out.size() + dirSize + extra.size()), 4);
                extra.append(bytes);
                if (extra.size() & 1)
                    extra.append('\0');
            }
        }
        linkAt.push_back(out.size() + dir.size());
        put(dir, 0, 4);
        out.append(dir);
        out.append(extra);
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        uint32_t next = linked && i + 1 < pages.size() ? dirOffsets[i + 1] : 0;
        if (i + 1 == pages.size() && loopTo >= 0)
            next = dirOffsets[size_t(loopTo)];
        QByteArray link;
        put(link, next, 4);
        out.replace(linkAt[i], 4, link);
    }
    if (offsets)
        *offsets = dirOffsets;
    return out;
}

} // namespace orbipix::test
