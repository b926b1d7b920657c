/*
 * Converts between the tag's bytes and a list of marks. Loading walks a sequence of typed blocks:
 * default blocks fill one map, an attributes record starts a mark, and the named blocks behind it
 * fill a second map until the next record or the end closes the mark. Closing it looks up the
 * payload for its type, first among the mark's own blocks, then among the defaults. Saving writes
 * the same layout and makes the group and index blocks anew. Numbers are little-endian and handled
 * byte by byte, so neither host order nor alignment matters.
 */
#include "imaging/container/ieimagingannot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace orbipix {

namespace {

constexpr int kAttributesSize = 164;
constexpr int kFontHeightAt = 48; // the LOGFONT's height inside the attributes

int32_t Get32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

void Put32(QByteArray& out, int64_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((uint64_t(v) >> (8 * i)) & 0xFF));
}

void Set32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

using TNamed = std::map<std::string, QByteArray>;

// The mark's own block wins over a default of the same name; nullptr when neither has it. The
// pointer leads into the map, so it holds only while that entry stays unchanged.
const QByteArray* Find(const TNamed& mark, const TNamed& defaults, const char* name) {
    if (auto it = mark.find(name); it != mark.end())
        return &it->second;
    if (auto it = defaults.find(name); it != defaults.end())
        return &it->second;
    return nullptr;
}

// Types below 1 are dropped. A mark whose payload is absent or too short is still added, so its
// attributes survive a load and save.
void MakeMark(std::vector<TIEImagingObject>& marks, const std::array<uint8_t, 164>& attributes,
              const TNamed& named, const TNamed& defaults, int32_t screenDpiY) {
    TIEImagingObject mark;
    mark.Attributes = attributes;
    const int32_t type = mark.MarkType();
    if (type < 1)
        return;
    if (type == 1) {
        if (const QByteArray* dib = Find(named, defaults, "OiDIB"))
            mark.Dib = *dib;
    } else if (type == 3 || type == 4) {
        if (const QByteArray* d = Find(named, defaults, "OiAnoDat"); d && d->size() >= 8) {
            const auto* p = reinterpret_cast<const uint8_t*>(d->constData());
            // The stored count is capped by the 8-byte pairs really present: a 40-byte block holds
            // at most (40 - 8) / 8 = 4 points. A negative count reads none.
            const int64_t count = std::min<int64_t>(Get32(p + 4), (d->size() - 8) / 8);
            for (int64_t i = 0; i < count; ++i)
                mark.Points.push_back({Get32(p + 8 + 8 * i), Get32(p + 12 + 8 * i)});
        }
    } else if (type >= 7 && type <= 10) {
        if (const QByteArray* d = Find(named, defaults, "OiAnText"); d && d->size() >= 16) {
            const auto* p = reinterpret_cast<const uint8_t*>(d->constData());
            const int32_t scale = Get32(p + 8);
            const int64_t length = std::clamp<int64_t>(Get32(p + 12), 0, d->size() - 16);
            mark.Text = d->mid(16, length);
            const qsizetype nul = mark.Text.indexOf('\0');
            if (nul >= 0)
                mark.Text.truncate(nul);
            if (scale > 0 && screenDpiY > 0) {
                // 72000 / scale is the DPI the height was made for. Scale 750 means 96 DPI, so a
                // height of -12 stays -12 on a 96 DPI screen and becomes -6 at 192.
                const double height = Get32(mark.Attributes.data() + kFontHeightAt);
                Set32(mark.Attributes.data() + kFontHeightAt,
                      int32_t(std::nearbyint(72000.0 / scale * height / screenDpiY)));
            }
        }
    }
    marks.push_back(std::move(mark));
}

// A block name padded with zero bytes to 8.
QByteArray Name8(const char* name) {
    QByteArray n(name, qsizetype(std::min<size_t>(std::strlen(name), 8)));
    return n + QByteArray(8 - n.size(), '\0');
}

void NamedBlock(QByteArray& out, const char* name, const QByteArray& data) {
    Put32(out, 6);
    Put32(out, 12);
    out.append(Name8(name));
    Put32(out, data.size());
    out.append(data);
}

} // namespace

int32_t TIEImagingObject::MarkType() const {
    return Get32(Attributes.data());
}

void TIEImagingAnnot::LoadFromTag(const uint8_t* data, int64_t length, int32_t screenDpiY) {
    Marks.clear();
    Parsed = false;
    if (data == nullptr || length < 8)
        return;
    const bool extended = Get32(data + 4) == 0; // named block headers carry 4 more bytes
    std::array<uint8_t, 164> attributes{};
    bool haveMark = false;
    TNamed defaults, named;
    int64_t at = 8;
    while (at + 8 <= length) {
        const int32_t type = Get32(data + at);
        const int64_t size = Get32(data + at + 4);
        at += 8;
        if (size < 0 || size > length - at)
            break; // a size that runs past the tag ends the parse
        if (type == 2 || type == 6) {
            const int64_t header = extended ? 16 : 12;
            if (size < 12 || at + header > length)
                break;
            // The ninth byte stays zero and ends names that use all 8 characters.
            char name[9] = {};
            std::memcpy(name, data + at, 8);
            const int64_t dataSize = Get32(data + at + 8);
            // From here the position moves by the header and the inner data size; the block's own
            // size field does not cover the data, as NamedBlock's constant 12 shows.
            at += header;
            if (dataSize < 0 || dataSize > length - at)
                break;
            (type == 2 ? defaults : named)[name] =
                QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(dataSize));
            at += dataSize;
        } else if (type == 5) {
            if (size < kAttributesSize)
                break;
            // A mark's named blocks follow its record, so the previous mark is complete only now.
            // Its blocks are then cleared, while the defaults stay for later marks.
            if (haveMark)
                MakeMark(Marks, attributes, named, defaults, screenDpiY);
            named.clear();
            std::memcpy(attributes.data(), data + at, kAttributesSize);
            haveMark = true;
            at += size;
        } else {
            at += size; // a block of a kind not read here
        }
    }
    // Also reached after a break, so the last mark is kept with the blocks read up to the damage.
    if (haveMark)
        MakeMark(Marks, attributes, named, defaults, screenDpiY);
}

// Font heights are written as they stand, already scaled by LoadFromTag. Pass the same screenDpiY
// as on loading, or the scale written beside them no longer fits and the text changes size at the
// next load.
QByteArray TIEImagingAnnot::SaveToTag(int32_t screenDpiX, int32_t screenDpiY) const {
    if (Marks.empty())
        return {};
    QByteArray out;
    Put32(out, 0);
    // Not zero, so LoadFromTag expects the short 12-byte headers written here.
    Put32(out, 1);
    const auto text = [](const QByteArray& t) { return t + QByteArray(1, '\0'); };
    for (const char* name : {"OiGroup", "OiIndex"}) {
        Put32(out, 2);
        Put32(out, 12);
        out.append(Name8(name));
        const QByteArray value = text(QByteArray(name == std::string("OiGroup") ? "0" : "1"));
        Put32(out, value.size());
        out.append(value);
    }
    // Keeps the division for the text scale below away from zero.
    const int32_t dpiY = screenDpiY > 0 ? screenDpiY : 96;
    for (size_t k = 0; k < Marks.size(); ++k) {
        const TIEImagingObject& m = Marks[k];
        Put32(out, 5);
        Put32(out, kAttributesSize);
        out.append(reinterpret_cast<const char*>(m.Attributes.data()), kAttributesSize);
        const int32_t type = m.MarkType();
        if (type == 1) {
            QByteArray rotation;
            for (int64_t v : {int64_t(1), int64_t(1000), int64_t(screenDpiX), int64_t(dpiY),
                              int64_t(screenDpiX), int64_t(dpiY), int64_t(0), int64_t(0)})
                Put32(rotation, v);
            rotation.append(QByteArray(24, '\0'));
            NamedBlock(out, "OiAnoDat", rotation);
            NamedBlock(out, "OiDIB", m.Dib);
        } else if (type == 3 || type == 4) {
            QByteArray points;
            // The count goes out twice; loading takes the second one, at offset 4.
            Put32(points, m.PointCount());
            Put32(points, m.PointCount());
            for (const auto& p : m.Points) {
                Put32(points, p[0]);
                Put32(points, p[1]);
            }
            NamedBlock(out, "OiAnoDat", points);
        } else if (type >= 7 && type <= 10) {
            QByteArray block;
            Put32(block, 0);
            Put32(block, 1000);
            Put32(block, 72000 / dpiY);
            // The length leaves out the terminator, although the block's data size counts it.
            Put32(block, m.Text.size());
            block.append(text(m.Text));
            NamedBlock(out, "OiAnText", block);
        }
        NamedBlock(out, "OiGroup", text("0"));
        NamedBlock(out, "OiIndex", text(QByteArray::number(qulonglong(k))));
    }
    return out;
}

} // namespace orbipix
