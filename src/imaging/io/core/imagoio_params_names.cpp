// Access to single parameters by their upper-case names, as text.
#include <cmath>
#include <functional>

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

using F = TIOParamsFields;
using P = TIOParamsVals;

// One table entry, shared by all parameter objects: both functions take the object as an argument,
// so the table holds no state of any single one. Callers must test set before calling it, since
// calling an empty std::function throws.
struct Prop {
    std::function<QString(const P&)> get;
    std::function<void(P&, const QString&)> set; // empty: read-only
};

// The whole trimmed text must be a number that fits 32 bits. " 12 " gives 12, while "12px", "1.5"
// and empty text give the fallback.
int32_t ToInt(const QString& text, int32_t fallback) {
    bool ok = false;
    const int32_t v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// A decimal number with '.' or, failing that, with ',' and '.' swapped.
double ToDouble(const QString& text, double fallback) {
    bool ok = false;
    double v = text.trimmed().toDouble(&ok);
    if (ok)
        return v;
    // Swapping both characters, instead of only turning ',' into '.', keeps the two roles apart:
    // "1,5" becomes "1.5" and parses as 1.5, but "1.234,5" becomes "1,234.5", which still fails
    // and yields the fallback.
    QString swapped = text.trimmed();
    for (QChar& c : swapped) {
        if (c == QLatin1Char(','))
            c = QLatin1Char('.');
        else if (c == QLatin1Char('.'))
            c = QLatin1Char(',');
    }
    v = swapped.toDouble(&ok);
    return ok ? v : fallback;
}

// Everything outside the three accepted words is false, including "2" and "YES".
bool ToBool(const QString& text) {
    const QString t = text.trimmed().toUpper();
    return t == QLatin1String("1") || t == QLatin1String("TRUE") || t == QLatin1String("T");
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as "0.3". The price is
// that a value read back from its text may differ in the last bits.
QString FromDouble(double v) {
    return QString::number(v, 'g', 15).replace(QLatin1Char(','), QLatin1Char('.'));
}

QString FromColor(const TRGB& c) {
    return QStringLiteral("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);
}

// Missing or unreadable parts count as 0 and parts after the third are ignored, so "10,20" gives
// red 10, green 20, blue 0. This reads back what FromColor writes.
TRGB ToColor(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        v[i] = ToInt(parts[i], 0);
    return MakeRGB(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]));
}

// Date-times are days since 30 December 1899; only the date is shown or parsed.
const QDate kEpoch(1899, 12, 30);
// Rounding down, not towards zero, keeps times before the epoch on their own day: 2.75 is 1
// January 1900, and -0.25 is 29 December 1899, not the 30th.
QString FromDate(double v) {
    return QLocale::system().toString(kEpoch.addDays(int64_t(std::floor(v))), QLocale::ShortFormat);
}

// The text column of the field table: how a field reads and writes as text.
namespace text {
// The types here are tags: each selects a MakeProp overload at compile time, so pairing a tag with
// a field of another type fails to build. A new kind of text needs a tag, a constant or function
// below, and an overload.
struct TNoText {};
struct TInt {
    int32_t fallback; // for text that is no number
};
struct TIntRO {};
struct TByte {
    int32_t fallback;
};
struct TBool {};    // "1", "TRUE" or "T" are true
struct TBoolNum {}; // 0 or 1; any other number leaves the value as it is
struct TBoolOne {}; // 1 is true, anything else false
struct TDouble {};
struct TColor {};
struct TNarrow {};
struct TWide {};
struct TWideRO {};
struct TImageIndex {}; // sets every format's image index
struct TThumbnail {};  // sets every format's thumbnail switch
struct TDate {};
struct TSetter {
    void (P::*set)(int32_t);
    int32_t fallback;
};
struct TDoubleSetter {
    void (P::*set)(double);
};
struct TFileTypeStr {};
struct TColorMapCount {};

// These constants and small functions are what the field table's text column names. The table
// macro puts "text::" in front of the entry, so each must live in this namespace.
constexpr TNoText NoText;
constexpr TInt Int(int32_t fallback = 0) {
    return {fallback};
}
constexpr TIntRO IntRO;
constexpr TByte Byte(int32_t fallback = 0) {
    return {fallback};
}
constexpr TBool Bool;
constexpr TBoolNum BoolNum;
constexpr TBoolOne BoolOne;
constexpr TDouble Double;
constexpr TColor Color;
constexpr TNarrow Narrow;
constexpr TWide Wide;
constexpr TWideRO WideRO;
constexpr TImageIndex ImageIndex;
constexpr TThumbnail Thumbnail;
constexpr TDate Date;
constexpr TSetter Setter(void (P::*set)(int32_t), int32_t fallback) {
    return {set, fallback};
}
constexpr TDoubleSetter DoubleSetter(void (P::*set)(double)) {
    return {set};
}
constexpr TFileTypeStr FileTypeStr;
constexpr TColorMapCount ColorMapCount;
} // namespace text

Prop MakeProp(text::TInt t, int32_t F::*m) {
    return {[m](const P& p) { return QString::number(p.*m); },
            [m, t](P& p, const QString& v) { p.*m = ToInt(v, t.fallback); }};
}
Prop MakeProp(text::TIntRO, int32_t F::*m) {
    return {[m](const P& p) { return QString::number(p.*m); }, {}};
}
Prop MakeProp(text::TByte t, uint8_t F::*m) {
    return {[m](const P& p) { return QString::number(p.*m); },
            [m, t](P& p, const QString& v) { p.*m = uint8_t(ToInt(v, t.fallback)); }};
}
// Reads as "1" or "0" whichever words were used to set it, so "TRUE" comes back as "1".
Prop MakeProp(text::TBool, bool F::*m) {
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [m](P& p, const QString& v) { p.*m = ToBool(v); }};
}
Prop MakeProp(text::TBoolNum, bool F::*m) {
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [m](P& p, const QString& v) {
                // Text that is no number falls back to 0 and therefore clears the flag; only a
                // real number such as "2" leaves it untouched.
                const int32_t n = ToInt(v, 0);
                if (n == 0 || n == 1)
                    p.*m = n == 1;
            }};
}
// Unlike TBool, the word "TRUE" gives false here, because it is no number and falls back to 0.
Prop MakeProp(text::TBoolOne, bool F::*m) {
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [m](P& p, const QString& v) { p.*m = ToInt(v, 0) == 1; }};
}
Prop MakeProp(text::TDouble, double F::*m) {
    return {[m](const P& p) { return FromDouble(p.*m); },
            [m](P& p, const QString& v) { p.*m = ToDouble(v, 0); }};
}
Prop MakeProp(text::TColor, TRGB F::*m) {
    return {[m](const P& p) { return FromColor(p.*m); },
            [m](P& p, const QString& v) { p.*m = ToColor(v); }};
}
// Characters outside Latin-1 do not survive being stored in such a field.
Prop MakeProp(text::TNarrow, QByteArray F::*m) {
    return {[m](const P& p) { return QString::fromLatin1(p.*m); },
            [m](P& p, const QString& v) { p.*m = v.toLatin1(); }};
}
Prop MakeProp(text::TWide, QString F::*m) {
    return {[m](const P& p) { return p.*m; }, [m](P& p, const QString& v) { p.*m = v; }};
}
Prop MakeProp(text::TWideRO, QString F::*m) {
    return {[m](const P& p) { return p.*m; }, {}};
}
// Reads the one field given but writes through SetImageIndex, so the member pointer is not used by
// the setter.
Prop MakeProp(text::TImageIndex, int32_t F::*m) {
    return {[m](const P& p) { return QString::number(p.*m); },
            [](P& p, const QString& v) { p.SetImageIndex(ToInt(v, 0)); }};
}
Prop MakeProp(text::TThumbnail, bool F::*m) {
    return {[m](const P& p) { return QString::number(p.*m ? 1 : 0); },
            [](P& p, const QString& v) { p.SetGetThumbnail(ToBool(v)); }};
}
Prop MakeProp(text::TDate, double F::*m) {
    return {[m](const P& p) { return FromDate(p.*m); },
            [m](P& p, const QString& v) {
                // The text must be in the system's short date format, the same one FromDate
                // writes. A date that can't be parsed leaves the field alone; a valid one stores
                // whole days, so any time of day held before is lost.
                const QDate d = QLocale::system().toDate(v.trimmed(), QLocale::ShortFormat);
                if (d.isValid())
                    p.*m = double(kEpoch.daysTo(d));
            }};
}
// For fields that must be written through a method of the parameter object: reading goes straight
// to the field, writing passes the parsed number to that method.
Prop MakeProp(text::TSetter t, int32_t F::*m) {
    return {[m](const P& p) { return QString::number(p.*m); },
            [t](P& p, const QString& v) { (p.*t.set)(ToInt(v, t.fallback)); }};
}
Prop MakeProp(text::TDoubleSetter t, double F::*m) {
    return {[m](const P& p) { return FromDouble(p.*m); },
            [t](P& p, const QString& v) { (p.*t.set)(ToDouble(v, 0)); }};
}
Prop MakeProp(text::TFileTypeStr) {
    return {[](const P& p) { return p.GetFileTypeStr(); }, {}};
}
Prop MakeProp(text::TColorMapCount) {
    return {[](const P& p) { return QString::number(p.ColorMapCount()); }, {}};
}

struct Names {
    QHash<QString, Prop> byKey; // upper-case names
    QStringList inOrder;        // the names as written, in the table's order
};

// Names differing only in case share one key: the later entry replaces the earlier in byKey, while
// inOrder keeps both.
void Add(Names& t, const char* name, Prop prop) {
    t.inOrder << QString::fromLatin1(name);
    t.byKey.insert(QString::fromLatin1(name).toUpper(), std::move(prop));
}
// Being the more specialised template, this one wins for NoText fields and adds nothing, so they
// can be neither looked up nor listed. It also avoids needing a MakeProp for that tag.
template <class M>
void AddField(Names&, const char*, text::TNoText, M) {}
template <class Kind, class M>
void AddField(Names& t, const char* name, Kind kind, M member) {
    Add(t, name, MakeProp(kind, member));
}

const Names& AllNames() {
    // Built once, on the first call, and never changed afterwards, so references and iterators
    // into it stay valid.
    static const Names table = [] {
        Names t;
// The field list is expanded with these two macros: one ties a label to a real field, the other
// adds a label computed from the object with no field behind it. The order of the list becomes the
// order of PropertyNames.
#define ORBIPIX_PARAM_NAME(type, name, def, reset, stream, form, label)                            \
    AddField(t, label, text::form, &F::name);
#define ORBIPIX_PARAM_PSEUDO_NAME(form, label) Add(t, label, MakeProp(text::form));
        ORBIPIX_IO_PARAMS(ORBIPIX_PARAM_NAME, ORBIPIX_PARAM_PSEUDO_NAME)
#undef ORBIPIX_PARAM_NAME
#undef ORBIPIX_PARAM_PSEUDO_NAME
        return t;
    }();
    return table;
}

const QHash<QString, Prop>& Table() {
    return AllNames().byKey;
}

// Control characters are dropped from names and values alike.
QString Clean(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 32 && c.unicode() != 127)
            out += c;
    return out;
}

const QLatin1String kColorMapItem("COLORMAPITEM");

// The palette index of a "COLORMAPITEM" name, or -1 when it names no entry.
int ColorMapIndex(const QString& upper, int count) {
    bool ok = false;
    const int n = upper.mid(kColorMapItem.size()).toInt(&ok);
    const int index = ok ? n : 0;
    return index >= 0 && index < count ? index : -1;
}

} // namespace

QString TIOParamsVals::GetProperty(const QString& name) const {
    const QString key = Clean(name).toUpper();
    // Palette names carry a number, so they are matched by prefix before the table is tried; a
    // table label starting with this prefix would never be reached.
    if (key.startsWith(kColorMapItem)) {
        const int i = ColorMapIndex(key, ColorMapCount());
        return i < 0 ? QString::fromLatin1(kInvalidProperty) : FromColor(ColorMap[size_t(i)]);
    }
    const auto it = Table().constFind(key);
    return it == Table().constEnd() ? QString::fromLatin1(kInvalidProperty) : it->get(*this);
}

// Gives no sign of failure: unknown names, read-only entries and palette indexes out of range are
// silently ignored.
void TIOParamsVals::SetProperty(const QString& name, const QString& value) {
    const QString key = Clean(name).toUpper();
    const QString text = Clean(value);
    if (key.startsWith(kColorMapItem)) {
        const int i = ColorMapIndex(key, ColorMapCount());
        if (i >= 0)
            ColorMap[size_t(i)] = ToColor(text);
        return;
    }
    const auto it = Table().constFind(key);
    if (it != Table().constEnd() && it->set)
        it->set(*this, text);
}

QStringList TIOParamsVals::PropertyNames() {
    return AllNames().inOrder;
}

} // namespace orbipix
