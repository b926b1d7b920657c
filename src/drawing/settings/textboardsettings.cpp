/*
 * Keeps the drawing board's settings as a component stream in a file, and converts the shadow
 * values to and from text. One macro list of properties yields the defaults in the constructor and
 * the table from Properties, and writing, reading and range checks all walk that table. Saving
 * builds the stream in memory before the file is touched; loading falls back on default settings
 * when the file cannot be opened or read. CheckRanges is a separate step: neither reading nor
 * writing calls it, so the ranges hold only once a caller has done so.
 */
#include "drawing/settings/textboardsettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "common/componentstream.h"
#include "common/exceptions.h"
#include "common/filesave.h"

namespace orbipix {
namespace {

// Text defaults are taken as UTF-8; the others are converted to the property's type. The choice is
// made at compile time, so each type needs only its own branch to be valid.
template <class T, class D>
T PropertyDefault(const D& value) {
    if constexpr (std::is_same_v<T, QString>)
        return QString::fromUtf8(value);
    else
        return T(value);
}

// A settings file holds a few short texts; anything far larger is not one of ours.
constexpr int64_t kMaxSettingsFileSize = 16 * 1024 * 1024;
// Lists nested in a value of a property this class does not know.
constexpr int kMaxSkipDepth = 16;

[[noreturn]] void RaiseReadError() {
    throw EReadError(QStringLiteral("Stream read error"));
}

[[noreturn]] void RaiseInvalidValue() {
    throw EReadError(QStringLiteral("Invalid property value"));
}

// The 80-bit extended form: 64-bit mantissa with its leading one stored, 15-bit exponent biased
// by 16383, sign in the top bit, all little-endian.
void WriteExtended(TStream& stream, double value) {
    // The type byte comes first, followed by the ten data bytes, 8 of mantissa and 2 of exponent
    // and sign.
    uint8_t bytes[11] = {vaExtended};
    uint64_t mantissa = 0;
    uint16_t exponent = 0;
    if (std::isinf(value) || std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = std::isnan(value) ? 0xC000000000000000ull : 0x8000000000000000ull;
    } else if (value != 0.0) {
        int e = 0;
        // frexp puts the leading one just below the point, whereas the stored form has it just
        // above, hence e - 1. For 1.0 it gives m = 0.5 and e = 1: the mantissa is
        // 0x8000000000000000 and the exponent 16383. As m is below 1, m * 2^64 always fits 64
        // bits.
        const double m = std::frexp(std::fabs(value), &e); // 0.5 <= m < 1
        mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
        exponent = static_cast<uint16_t>(e - 1 + 16383);
    }
    // signbit also sees a negative zero, which a comparison with 0 would miss.
    if (std::signbit(value))
        exponent |= 0x8000;
    for (int i = 0; i < 8; ++i)
        bytes[1 + i] = static_cast<uint8_t>(mantissa >> (8 * i));
    bytes[9] = static_cast<uint8_t>(exponent);
    bytes[10] = static_cast<uint8_t>(exponent >> 8);
    stream.WriteBuffer(bytes, sizeof bytes);
}

// After the type byte. Values a double cannot hold (infinities, NaNs, beyond its range) are
// refused: a panel size factor must be a finite number.
double ReadExtendedData(TStream& stream) {
    uint8_t bytes[10];
    stream.ReadBuffer(bytes, sizeof bytes);
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    // The top bit of the last byte is the sign, so it is masked off before the exponent is
    // compared.
    const int exponent = (bytes[8] | (bytes[9] << 8)) & 0x7FFF;
    const bool negative = bytes[9] & 0x80;
    if (exponent == 0x7FFF)
        RaiseInvalidValue();
    double value = 0.0;
    // The mantissa is read as a whole number, 63 binary places too large, and the exponent makes
    // up for it: 2^63 with exponent 16383 gives 2^63 * 2^-63 = 1.0. Converting to double rounds
    // away the bits beyond its 53.
    if (mantissa != 0)
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    // An exponent beyond the range of double makes ldexp return infinity, which the test for
    // 0x7FFF cannot catch.
    if (!std::isfinite(value))
        RaiseInvalidValue();
    return negative ? -value : value;
}

// A real may also be stored as an integer, so the type is looked at before it is consumed. After
// ReadValue the data bytes are taken from the stream directly, which relies on the reader leaving
// the position right behind the type byte.
double ReadReal(TComponentReader& reader, TStream& stream) {
    if (reader.NextValue() != vaExtended)
        return reader.ReadInteger();
    reader.ReadValue();
    return ReadExtendedData(stream);
}

// The count comes from the file, so it is compared with what is left before seeking; a damaged
// length is reported here instead of moving the position past the end or backwards.
void SkipBytes(TStream& stream, int64_t count) {
    if (count < 0 || count > stream.Size() - stream.Position())
        RaiseReadError();
    stream.Seek(count, soCurrent);
}

// Little-endian and signed: four bytes of 0xFF give -1, which SkipBytes refuses. The 64-bit result
// also lets the caller double the length for two-byte characters without overflow.
int64_t ReadLength32(TStream& stream) {
    uint8_t b[4];
    stream.ReadBuffer(b, 4);
    return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                (static_cast<uint32_t>(b[3]) << 24));
}

// Passes over one value of any kind the stream format has, without keeping it.
void SkipValue(TComponentReader& reader, TStream& stream, int depth) {
    // Each nested list is one more recursive call, so the limit keeps a damaged file from using up
    // the stack.
    if (depth > kMaxSkipDepth)
        RaiseInvalidValue();
    // Consumes the type byte; each case then has to pass over exactly the data of its type, or the
    // next property name would be read from the middle of a value.
    switch (reader.ReadValue()) {
    case vaFalse:
    case vaTrue:
    case vaNil:
        return;
    case vaInt8:
        return SkipBytes(stream, 1);
    case vaInt16:
        return SkipBytes(stream, 2);
    case vaInt32:
    case vaSingle:
        return SkipBytes(stream, 4);
    case vaCurrency:
    case vaDate:
    case vaInt64:
        return SkipBytes(stream, 8);
    case vaExtended:
        return SkipBytes(stream, 10);
    case vaString:
    case vaIdent:
        reader.ReadStr();
        return;
    case vaLString:
    case vaBinary:
    case vaUTF8String:
        return SkipBytes(stream, ReadLength32(stream));
    case vaWString:
        return SkipBytes(stream, 2 * ReadLength32(stream));
    case vaSet:
        // A set is a run of names closed by an empty one, which the loop's last read has already
        // consumed.
        while (!reader.ReadStr().isEmpty()) {
        }
        return;
    case vaList:
        while (!reader.EndOfList())
            SkipValue(reader, stream, depth + 1);
        reader.ReadListEnd();
        return;
    case vaCollection:
        while (!reader.EndOfList()) {
            // An item may begin with an integer, which is passed over; its properties follow as a
            // list of name and value pairs. There are two ends to read, one after each item's
            // properties and one after the whole collection.
            const TValueType v = reader.NextValue();
            if (v == vaInt8 || v == vaInt16 || v == vaInt32)
                reader.ReadInteger();
            if (reader.ReadValue() != vaList)
                RaiseInvalidValue();
            while (!reader.EndOfList()) {
                reader.ReadStr();
                SkipValue(reader, stream, depth + 1);
            }
            reader.ReadListEnd();
        }
        reader.ReadListEnd();
        return;
    default:
        RaiseInvalidValue();
    }
}

bool IsBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

// Gives each property in the macro list its default. ReadTextBoardSettings and CheckRanges both
// start from such an object, so a property added to the list is covered by them without further
// code.
TTextBoardSettings::TTextBoardSettings() {
#define ORBIPIX_TEXT_BOARD_DEFAULT(type, name, def) name = PropertyDefault<type>(def);
    ORBIPIX_TEXT_BOARD_SETTINGS(ORBIPIX_TEXT_BOARD_DEFAULT)
#undef ORBIPIX_TEXT_BOARD_DEFAULT
}

// Pairs each property's name, exactly as spelled in the macro list, with a pointer to its member.
// The names are what the file holds, so renaming a member makes its old stored value an unknown
// property. The array is static, so the returned span stays valid.
std::span<const TTextBoardSettings::TProperty> TTextBoardSettings::Properties() {
#define ORBIPIX_TEXT_BOARD_PROPERTY(type, name, def) TProperty{#name, &TTextBoardSettings::name},
    static const TProperty properties[] = {
        ORBIPIX_TEXT_BOARD_SETTINGS(ORBIPIX_TEXT_BOARD_PROPERTY)};
#undef ORBIPIX_TEXT_BOARD_PROPERTY
    return properties;
}

void TTextBoardSettings::CheckRanges() {
    // The opacity sliders run to 100; a floor of 20 keeps a new object from being next to
    // invisible.
    for (int32_t* opacity : {&TextTrans, &FreeHandTrans, &FreeHand2Trans, &SLineTrans, &RectTrans,
                             &Rect2Trans, &EllipseTrans, &Ellipse2Trans, &MarkerTrans,
                             &WatermarkTrans, &CalloutTrans, &PTextTrans, &EmojiTrans}) {
        // Out of range means back to 100, not to the nearest limit: 19 becomes 100, while 20
        // stays.
        if (*opacity < 20 || *opacity > 100)
            *opacity = 100;
    }
    // The sizes likewise return to a default instead of being clamped, so 500 becomes 12 and not
    // 200.
    if (TextSize < 1 || TextSize > 200)
        TextSize = 12;
    if (TextSize2 < 1 || TextSize2 > 200)
        TextSize2 = 12;
    if (PTextFontSize < 1 || PTextFontSize > 200)
        PTextFontSize = 16;
    if (EmojiSize < 0 || EmojiSize > 2)
        EmojiSize = 1;
    // The file leaves out empty texts and zero reals, so they read back as the defaults: such a
    // value takes its default here already, and what is saved reads back the same.
    const TTextBoardSettings defaults;
    // Must come before the factors are clamped: a factor of 0 takes its default here, but would
    // otherwise be raised to 1.0.
    for (const TProperty& p : Properties())
        std::visit(
            [&](auto member) {
                auto& value = this->*member;
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, QString>) {
                    if (value.isEmpty())
                        value = defaults.*member;
                } else if constexpr (std::is_same_v<V, double>) {
                    if (value == 0.0)
                        value = defaults.*member;
                }
            },
            p.Field);
    // The text panel's size factors run from 1.0 to 1.8 (a zero is not even stored, so it would
    // come back as the default).
    for (double* factor : {&TextPanelWidth, &TextPanelHeight})
        *factor = std::isnan(*factor) ? 1.0 : std::clamp(*factor, 1.0, 1.8);
}

// Writes the signature, the class name, an empty component name and then name and value pairs in
// table order. Reals go to the stream directly, between calls of the writer, which relies on the
// writer holding no bytes back.
void WriteTextBoardSettings(TStream& stream, const TTextBoardSettings& settings) {
    TComponentWriter w(stream);
    w.WriteSignature();
    w.WriteStr(QByteArray(TTextBoardSettings::kClassName));
    w.WriteStr(QByteArray());
    for (const TTextBoardSettings::TProperty& p : TTextBoardSettings::Properties()) {
        std::visit(
            [&](auto member) {
                const auto& value = settings.*member;
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, QString>) {
                    // Leaves the lambda before the name is written. A name without a value would
                    // make the reader take the next name for its value.
                    if (value.isEmpty())
                        return;
                } else if constexpr (std::is_same_v<V, double>) {
                    if (value == 0.0)
                        return;
                }
                w.WriteStr(QByteArray(p.Name));
                if constexpr (std::is_same_v<V, bool>)
                    w.WriteBoolean(value);
                else if constexpr (std::is_same_v<V, TColor>)
                    w.WriteColor(value);
                else if constexpr (std::is_same_v<V, int32_t>)
                    w.WriteInteger(value);
                else if constexpr (std::is_same_v<V, QString>)
                    w.WriteText(value);
                else
                    WriteExtended(stream, value);
            },
            p.Field);
    }
    // The first end closes the properties, the second the empty list of child components; the
    // format needs both.
    w.WriteListEnd();
    w.WriteListEnd();
}

// Starts from the defaults and overwrites what the stream holds, so properties left out keep their
// default. An error leaves by exception and no partly read object is returned.
TTextBoardSettings ReadTextBoardSettings(TStream& stream) {
    const QByteArray className(TTextBoardSettings::kClassName);
    const auto properties = TTextBoardSettings::Properties();
    TTextBoardSettings settings;
    TComponentReader r(stream);
    detail::ReadComponentHeader(r, className, nullptr);
    const size_t count = properties.size();
    // The index after the last match, handed to the search as the place where the next name is
    // expected when the file keeps the table's order.
    size_t next = 0;
    while (!r.EndOfList()) {
        const QByteArray name = r.ReadStr();
        // Unknown names are skipped: files of later versions may hold more.
        const size_t index = FindPropertyByName(properties, name, next);
        try {
            if (index == count) {
                // The value has to be passed over even though it is not wanted, since the next
                // name begins right after it.
                SkipValue(r, stream, 0);
                continue;
            }
            next = index + 1;
            std::visit(
                [&](auto member) {
                    auto& value = settings.*member;
                    using V = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<V, bool>)
                        value = r.ReadBoolean();
                    else if constexpr (std::is_same_v<V, TColor>)
                        value = r.ReadColor();
                    else if constexpr (std::is_same_v<V, int32_t>)
                        value = r.ReadInteger();
                    else if constexpr (std::is_same_v<V, QString>)
                        value = r.ReadText();
                    else
                        value = ReadReal(r, stream);
                },
                properties[index].Field);
        } catch (const EReadError& e) {
            // Raises the error anew with the class and property name, so the message tells which
            // value failed; errors from skipping an unknown property come through here too.
            detail::RaisePropertyError(className, name, e.Message());
        }
    }
    r.ReadListEnd();
    detail::ReadComponentTrailer(r);
    return settings;
}

// The first existing file wins: local folder, settings folder, then program folder. The last path
// is returned without a check, so it may name no file. The name is simply appended, so the folders
// must end with a separator.
QString TextBoardSettingsLoadPath(const TBoardSettingsFolders& folders) {
    const QString name = QString::fromLatin1(kTextBoardSettingsFileName);
    for (const QString& folder : {folders.LocalSettingsFolder, folders.SettingsFolder}) {
        if (!IsBlank(folder) && QFileInfo(folder + name).isFile())
            return folder + name;
    }
    return folders.ProgramFolder + name;
}

// The local folder is used only if it differs from the settings folder, ignoring case, and already
// exists. The program folder is never a target, so settings loaded from there are saved elsewhere
// and found first next time.
QString TextBoardSettingsSavePath(const TBoardSettingsFolders& folders) {
    const QString name = QString::fromLatin1(kTextBoardSettingsFileName);
    const QString& local = folders.LocalSettingsFolder;
    if (!local.isEmpty() && local.toUpper() != folders.SettingsFolder.toUpper() &&
        QFileInfo(local).isDir())
        return local + name;
    return folders.SettingsFolder + name;
}

// Never returns null: each failure handled here ends in an object with default values.
std::unique_ptr<TTextBoardSettings>
LoadTextBoardSettingsFile(const TBoardSettingsFolders& folders) {
    QFile file(TextBoardSettingsLoadPath(folders));
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxSettingsFileSize) {
        // Asks for one byte more than allowed, so that a file which holds more than its reported
        // size shows up in the check below and is not cut off unnoticed.
        const QByteArray bytes = file.read(kMaxSettingsFileSize + 1);
        if (bytes.size() <= kMaxSettingsFileSize) {
            TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            try {
                return std::make_unique<TTextBoardSettings>(ReadTextBoardSettings(stream));
            } catch (const Exception&) {
                // A damaged or foreign file: the board starts from its defaults, and the next
                // close writes a sound file in its place.
            }
        }
    }
    return std::make_unique<TTextBoardSettings>();
}

// The whole stream is built in memory first, so an exception while writing the settings leaves the
// existing file alone.
bool SaveTextBoardSettingsFile(const TBoardSettingsFolders& folders,
                               const TTextBoardSettings& settings, QString* error) {
    TMemoryStream stream;
    WriteTextBoardSettings(stream, settings);
    const auto& bytes = stream.Bytes();
    return SaveFileWhole(TextBoardSettingsSavePath(folders),
                         QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size())),
                         error);
}

// Reads "x,y,blur,darkness". A part that is no number becomes 3, while parts that are absent keep
// the initial values of ShadowValues. Thus "1,x,5,7" gives 1, 3, 5, 7.
ShadowValues ParseShadowText(const QString& text) {
    ShadowValues values;
    auto number = [](QStringView part) {
        bool ok = false;
        const int32_t v = part.trimmed().toInt(&ok);
        return ok ? v : 3;
    };
    QStringView rest(text);
    int32_t* fields[3] = {&values.OffsetX, &values.OffsetY, &values.Blur};
    // A field counts only if a comma follows it: "4,5" sets OffsetX to 4 and leaves the rest, the
    // 5 included, unused.
    for (int32_t* field : fields) {
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        if (comma < 0)
            return values;
        *field = number(rest.left(comma));
        rest = rest.mid(comma + 1);
    }
    // Takes everything behind the third comma, so a fifth part spoils the number: "1,2,3,4,5"
    // gives a darkness of 3.
    values.Darkness = number(rest);
    return values;
}

// Writes the four numbers in the order ParseShadowText reads them, so the values survive the way
// there and back. Each arg fills the lowest marker left, so the calls must stay in this order.
QString FormatShadowText(const ShadowValues& values) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(values.OffsetX)
        .arg(values.OffsetY)
        .arg(values.Blur)
        .arg(values.Darkness);
}

} // namespace orbipix
