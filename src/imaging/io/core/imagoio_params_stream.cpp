// The versioned byte form of the parameters (the parameter block of capture files). Each field
// came with a version of the form; reading skips the fields a stream is too old for. The fields,
// their places and versions are the rows of ORBIPIX_IO_PARAMS; here only their encodings.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/streamio.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

using namespace streamio;

namespace {

using F = TIOParamsFields;

// The forms a field had in versions older than the one that gave it its place.
enum class TOldForm : uint8_t {
    Absent,       // not there: the field keeps its value
    ByteBeforeV2, // one byte
    ZeroInV0,     // version 0 held other bytes there: skipped, and the field is zero
};

struct TStreamRule {
    int position;
    int since;
    TOldForm old;
    int skipInV0;
};
struct TNoStream {};

// The stream column of the field table.
namespace rules {
constexpr TStreamRule At(int position, int since) {
    return {position, since, TOldForm::Absent, 0};
}
constexpr TStreamRule FileTypeAt(int position) {
    return {position, 0, TOldForm::ByteBeforeV2, 0};
}
constexpr TStreamRule ZeroInV0At(int position, int skippedBytes) {
    return {position, 1, TOldForm::ZeroInV0, skippedBytes};
}
constexpr TNoStream NoStream{};
} // namespace rules

// ---- encodings by type ----

void Put(TStream& s, int32_t v) {
    WriteI32(s, v);
}
void Get(TStream& s, int32_t& v) {
    v = ReadI32(s);
}
void Put(TStream& s, uint8_t v) {
    WriteU8(s, v);
}
void Get(TStream& s, uint8_t& v) {
    v = ReadU8(s);
}
void Put(TStream& s, bool v) {
    WriteU8(s, v ? 1 : 0);
}
void Get(TStream& s, bool& v) {
    v = ReadU8(s) != 0;
}
void Put(TStream& s, double v) {
    WriteF64(s, v);
}
void Get(TStream& s, double& v) {
    v = ReadF64(s);
}
// Colours in the order blue, green, red.
void Put(TStream& s, const TRGB& c) {
    const uint8_t b[3] = {c.b, c.g, c.r};
    s.WriteBuffer(b, 3);
}
void Get(TStream& s, TRGB& c) {
    uint8_t b[3];
    s.ReadBuffer(b, 3);
    c = TRGB{b[0], b[1], b[2]};
}
void Put(TStream& s, const QByteArray& v) {
    WriteNarrow(s, v);
}
void Get(TStream& s, QByteArray& v) {
    v = ReadNarrow(s);
}
void Put(TStream& s, const QString& v) {
    WriteWide(s, v);
}
void Get(TStream& s, QString& v) {
    v = ReadWide(s);
}
void Put(TStream& s, const F::IcoSize& v) {
    WriteI32(s, v.Width);
    WriteI32(s, v.Height);
}
void Get(TStream& s, F::IcoSize& v) {
    v.Width = ReadI32(s);
    v.Height = ReadI32(s);
}
// Lists and the palette: a count, then the items.
void Put(TStream& s, const F::TTextList& list) {
    WriteI32(s, static_cast<int32_t>(list.size()));
    for (const QByteArray& item : list)
        WriteNarrow(s, item);
}
void Get(TStream& s, F::TTextList& list) {
    const int32_t n = ReadCount(s, 4);
    list.clear();
    list.reserve(n);
    for (int32_t i = 0; i < n; ++i)
        list << ReadNarrow(s);
}
void Put(TStream& s, const F::TPalette& palette) {
    WriteI32(s, static_cast<int32_t>(palette.size()));
    for (const TRGB& c : palette)
        Put(s, c);
}
void Get(TStream& s, F::TPalette& palette) {
    const int32_t n = ReadCount(s, 3);
    palette.assign(size_t(n), TRGB{});
    for (TRGB& c : palette)
        Get(s, c);
}
// Arrays: their items one after the other.
template <class T, size_t N>
void Put(TStream& s, const std::array<T, N>& items) {
    for (const T& item : items)
        Put(s, item);
}
template <class T, size_t N>
void Get(TStream& s, std::array<T, N>& items) {
    for (T& item : items)
        Get(s, item);
}
void Put(TStream& s, const TIEMarkerList& v) {
    v.SaveToStream(s);
}
void Get(TStream& s, TIEMarkerList& v) {
    v.LoadFromStream(s);
}
void Put(TStream& s, const TIEIPTCInfoList& v) {
    v.SaveToStream(s);
}
void Get(TStream& s, TIEIPTCInfoList& v) {
    v.LoadFromStream(s);
}
// A profile not created yet is written as an empty one; reading creates it.
void Put(TStream& s, const std::optional<TIEICC>& v) {
    (v ? *v : TIEICC()).SaveToStream(s);
}
void Get(TStream& s, std::optional<TIEICC>& v) {
    if (!v)
        v.emplace();
    v->LoadFromStream(s);
}

// ---- the fields in the order of the byte form ----

struct TStreamField {
    TStreamRule rule;
    void (*write)(TStream& s, const F& f);
    void (*read)(TStream& s, F& f);
    void (*readByte)(TStream& s, F& f); // the ByteBeforeV2 form
    void (*clear)(F& f);                // the ZeroInV0 form
};

template <auto M>
std::optional<TStreamField> Field(TNoStream) {
    return std::nullopt;
}

template <auto M>
std::optional<TStreamField> Field(TStreamRule rule) {
    using T = std::remove_reference_t<decltype(std::declval<F&>().*M)>;
    return TStreamField{rule, [](TStream& s, const F& f) { Put(s, f.*M); },
                        [](TStream& s, F& f) { Get(s, f.*M); },
                        [](TStream& s, F& f) {
                            if constexpr (std::is_integral_v<T>)
                                f.*M = static_cast<T>(ReadU8(s));
                        },
                        [](F& f) { f.*M = T{}; }};
}

const std::vector<TStreamField>& StreamFields() {
    static const std::vector<TStreamField> fields = [] {
        std::vector<TStreamField> all;
        const auto add = [&all](const std::optional<TStreamField>& field) {
            if (field)
                all.push_back(*field);
        };
#define ORBIPIX_PARAM_STREAM(type, name, def, reset, stream, text, label)                          \
    add(Field<&F::name>(rules::stream));
#define ORBIPIX_PARAM_NO_STREAM(form, label)
        ORBIPIX_IO_PARAMS(ORBIPIX_PARAM_STREAM, ORBIPIX_PARAM_NO_STREAM)
#undef ORBIPIX_PARAM_STREAM
#undef ORBIPIX_PARAM_NO_STREAM
        std::sort(all.begin(), all.end(), [](const TStreamField& a, const TStreamField& b) {
            return a.rule.position < b.rule.position;
        });
        // The places must run 0, 1, 2 ...: a gap or a place given twice in the table would change
        // the form that stored files hold.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].rule.position != static_cast<int>(i))
                std::abort();
        return all;
    }();
    return fields;
}

} // namespace

void TIOParamsVals::WriteToStream(TStream& s) {
    WriteI32(s, StreamVersion);
    for (const TStreamField& field : StreamFields())
        field.write(s, *this);
}

void TIOParamsVals::ReadFromStream(TStream& s) {
    const int32_t v = ReadI32(s);
    if (v < 0)
        throw EReadError(QStringLiteral("Unknown parameter block version"));
    // Read into a copy, so that a stream that fails part way changes nothing.
    TIOParamsFields staged = *this;
    for (const TStreamField& field : StreamFields()) {
        const TStreamRule& rule = field.rule;
        if (rule.old == TOldForm::ByteBeforeV2 && v < 2) {
            field.readByte(s, staged);
        } else if (v >= rule.since) {
            field.read(s, staged);
        } else if (rule.old == TOldForm::ZeroInV0 && v == 0) {
            uint8_t skipped[8];
            s.ReadBuffer(skipped, rule.skipInV0);
            field.clear(staged);
        }
    }
    static_cast<TIOParamsFields&>(*this) = std::move(staged);
}

} // namespace orbipix
