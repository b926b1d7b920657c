/*
 * Turns single values into bytes and back, each marked by a kind byte, with numbers in
 * little-endian order. WriteComponent calls the writer for header, names and values; ReadComponent
 * drives the reader in the same order, using the header and trailer helpers in detail. Both
 * classes hold only a stream reference, so the stream position is the whole parsing state: a value
 * must be consumed completely before the next name is read, or what follows is misread.
 */
#include "common/componentstream.h"

#include <cstring>
#include <limits>

#include <QStringLiteral>

#include "common/cp1252.h"

namespace orbipix {
namespace {

constexpr char kSignature[4] = {'T', 'P', 'F', '0'};

[[noreturn]] void RaiseInvalidValue() {
    throw EReadError(QStringLiteral("Invalid property value"));
}

[[noreturn]] void RaiseInvalidStream() {
    throw EReadError(QStringLiteral("Invalid stream format"));
}

// Accepts ASCII letters, underscore and, after the first place, digits: "Font1" passes, "1Font"
// does not. Comparing ranges keeps the result independent of the locale.
bool IsIdentifier(const QByteArray& name) {
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

} // namespace

void TComponentWriter::WriteByte(uint8_t b) {
    stream_.WriteBuffer(&b, 1);
}

void TComponentWriter::WriteInt32(int32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    stream_.WriteBuffer(bytes, 4);
}

void TComponentWriter::WriteSignature() {
    stream_.WriteBuffer(kSignature, 4);
}

void TComponentWriter::WriteStr(const QByteArray& text) {
    // The check comes before any output because the length has one byte: 300 would be stored as
    // 44, and the reader would take the remaining 256 bytes for other data.
    if (text.size() > 255)
        throw EWriteError(QStringLiteral("Name too long: %1").arg(QLatin1String(text.left(40))));
    WriteByte(static_cast<uint8_t>(text.size()));
    stream_.WriteBuffer(text.constData(), text.size());
}

void TComponentWriter::WriteListEnd() {
    // The same zero byte as the length of an empty name, so a reader can peek for it where the
    // next property name would start.
    WriteByte(vaNull);
}

void TComponentWriter::WriteInteger(int32_t value) {
    // The narrowest signed range that holds the value decides: 127 takes vaInt8 and one byte, 200
    // takes vaInt16 and the bytes C8 00, 40000 needs vaInt32.
    if (value >= -128 && value <= 127) {
        WriteByte(vaInt8);
        WriteByte(static_cast<uint8_t>(value));
    } else if (value >= -32768 && value <= 32767) {
        WriteByte(vaInt16);
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        stream_.WriteBuffer(bytes, 2);
    } else {
        WriteByte(vaInt32);
        WriteInt32(value);
    }
}

void TComponentWriter::WriteBoolean(bool value) {
    WriteByte(value ? vaTrue : vaFalse);
}

void TComponentWriter::WriteIdent(const QByteArray& ident) {
    WriteByte(vaIdent);
    WriteStr(ident);
}

void TComponentWriter::WriteColor(TColor color) {
    if (const auto ident = ColorToIdent(color))
        WriteIdent(*ident);
    else
        WriteInteger(static_cast<int32_t>(color));
}

void TComponentWriter::WriteFontStyles(TFontStyles styles) {
    WriteByte(vaSet);
    for (TFontStyle s : kFontStyles)
        if (styles.Contains(s))
            WriteStr(FontStyleName(s));
    // An empty name closes the set, so an empty set is just vaSet and one zero byte; without it
    // ReadFontStyles would run on into the next property.
    WriteStr(QByteArray());
}

void TComponentWriter::WriteText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // "é" has 2 UTF-8 bytes for 1 unit, 2 >= 2, so it goes out as UTF-16; "né" has 3 for 2 units,
    // 3 < 4, and continues below. Empty text gives 0 >= 0 and becomes a vaWString of count 0.
    if (utf8.size() >= 2 * text.size()) {
        WriteByte(vaWString);
        WriteInt32(static_cast<int32_t>(text.size()));
        for (QChar c : text) {
            const char16_t u = c.unicode();
            const uint8_t bytes[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
            stream_.WriteBuffer(bytes, 2);
        }
        return;
    }
    const QByteArray narrow = UnicodeToCp1252(text);
    // Equal forms contain ASCII bytes only, since a character such as "é" takes one narrow byte
    // but two in UTF-8. That is why the final write can send the UTF-8 bytes for all three kinds.
    if (narrow == utf8 && narrow.size() <= 255) {
        WriteByte(vaString);
        WriteByte(static_cast<uint8_t>(narrow.size()));
    } else if (narrow == utf8) {
        WriteByte(vaLString);
        WriteInt32(static_cast<int32_t>(narrow.size()));
    } else {
        WriteByte(vaUTF8String);
        WriteInt32(static_cast<int32_t>(utf8.size()));
    }
    stream_.WriteBuffer(utf8.constData(), utf8.size());
}

void TComponentWriter::WriteNarrowText(const QByteArray& text) {
    WriteText(Cp1252ToUnicode(text));
}

uint8_t TComponentReader::ReadByte() {
    uint8_t b;
    stream_.ReadBuffer(&b, 1);
    return b;
}

// Reads a count of units of unitSize bytes each. The product is formed in 64 bits, as a large
// count times 2 would overflow int32_t.
int32_t TComponentReader::ReadLength(int32_t unitSize) {
    uint8_t bytes[4];
    stream_.ReadBuffer(bytes, 4);
    const int32_t count = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                               (static_cast<uint32_t>(bytes[3]) << 24));
    // A length beyond the bytes left can only come from a damaged file: refuse it before
    // allocating anything.
    if (count < 0 || static_cast<int64_t>(count) * unitSize > stream_.Size() - stream_.Position())
        throw EReadError(QStringLiteral("Stream read error"));
    return count;
}

void TComponentReader::ReadSignature() {
    char signature[4];
    stream_.ReadBuffer(signature, 4);
    if (std::memcmp(signature, kSignature, 4) != 0)
        RaiseInvalidStream();
}

QByteArray TComponentReader::ReadStr() {
    QByteArray text(ReadByte(), Qt::Uninitialized);
    stream_.ReadBuffer(text.data(), text.size());
    return text;
}

TValueType TComponentReader::ReadValue() {
    return static_cast<TValueType>(ReadByte());
}

TValueType TComponentReader::NextValue() {
    const TValueType v = ReadValue();
    // Steps back so the next read sees the same kind byte; the stream must therefore be able to
    // seek.
    stream_.Seek(-1, soCurrent);
    return v;
}

bool TComponentReader::EndOfList() {
    return NextValue() == vaNull;
}

void TComponentReader::ReadListEnd() {
    if (ReadValue() != vaNull)
        RaiseInvalidStream();
}

int32_t TComponentReader::ReadInteger() {
    switch (ReadValue()) {
    case vaInt8:
        // The cast to a signed type restores the sign: byte FF becomes -1, not 255.
        return static_cast<int8_t>(ReadByte());
    case vaInt16: {
        uint8_t bytes[2];
        stream_.ReadBuffer(bytes, 2);
        return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
    }
    case vaInt32: {
        uint8_t bytes[4];
        stream_.ReadBuffer(bytes, 4);
        return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                    (static_cast<uint32_t>(bytes[3]) << 24));
    }
    default:
        RaiseInvalidValue();
    }
}

bool TComponentReader::ReadBoolean() {
    switch (ReadValue()) {
    case vaFalse:
        return false;
    case vaTrue:
        return true;
    default:
        RaiseInvalidValue();
    }
}

TColor TComponentReader::ReadColor() {
    if (NextValue() != vaIdent)
        return static_cast<TColor>(ReadInteger());
    // Drops the kind byte already peeked at, so that ReadStr starts on the length byte.
    ReadValue();
    const auto color = IdentToColor(ReadStr());
    if (!color)
        RaiseInvalidValue();
    return *color;
}

TFontStyles TComponentReader::ReadFontStyles() {
    if (ReadValue() != vaSet)
        RaiseInvalidValue();
    TFontStyles styles;
    for (;;) {
        const QByteArray name = ReadStr();
        if (name.isEmpty())
            return styles;
        const auto style = FontStyleFromName(name);
        if (!style)
            RaiseInvalidValue();
        styles.Include(*style);
    }
}

QString TComponentReader::ReadText() {
    switch (ReadValue()) {
    case vaString:
        return Cp1252ToUnicode(ReadStr());
    case vaLString: {
        QByteArray bytes(ReadLength(1), Qt::Uninitialized);
        stream_.ReadBuffer(bytes.data(), bytes.size());
        return Cp1252ToUnicode(bytes);
    }
    case vaUTF8String: {
        QByteArray bytes(ReadLength(1), Qt::Uninitialized);
        stream_.ReadBuffer(bytes.data(), bytes.size());
        return QString::fromUtf8(bytes);
    }
    case vaWString: {
        const int32_t count = ReadLength(2);
        QByteArray bytes(static_cast<qsizetype>(count) * 2, Qt::Uninitialized);
        stream_.ReadBuffer(bytes.data(), bytes.size());
        QString text(count, Qt::Uninitialized);
        // The casts through uint8_t stop a signed char from extending its sign: E9 00 must give
        // U+00E9, not U+FFE9.
        for (qsizetype i = 0; i < count; ++i)
            text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                  (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)));
        return text;
    }
    default:
        RaiseInvalidValue();
    }
}

QByteArray TComponentReader::ReadNarrowText() {
    return UnicodeToCp1252(ReadText());
}

namespace detail {

// ReadComponent passes a value's error through here to add class and property. One arg() call
// takes all three texts, so a "%2" inside one is not replaced in turn.
void RaisePropertyError(const QByteArray& className, const QByteArray& property,
                        const QString& message) {
    throw EReadError(QStringLiteral("Error reading %1.%2: %3")
                         .arg(QLatin1String(className), QLatin1String(property), message));
}

void RaiseUnknownProperty(const QByteArray& className, const QByteArray& property) {
    RaisePropertyError(className, property,
                       QStringLiteral("Property %1 does not exist").arg(Cp1252ToUnicode(property)));
}

void ReadComponentHeader(TComponentReader& reader, const QByteArray& className,
                         QByteArray* componentName) {
    reader.ReadSignature();
    const QByteArray storedClass = reader.ReadStr();
    if (storedClass.compare(className, Qt::CaseInsensitive) != 0)
        throw EReadError(QStringLiteral("Class %1 not found").arg(Cp1252ToUnicode(storedClass)));
    const QByteArray name = reader.ReadStr();
    // The name becomes the object's component name, which must be an identifier.
    if (!name.isEmpty() && !IsIdentifier(name))
        throw EReadError(
            QStringLiteral("'%1' is not a valid component name").arg(Cp1252ToUnicode(name)));
    // Handed over only after the check, so a rejected name leaves the caller's text as it was;
    // null means the name is not wanted.
    if (componentName)
        *componentName = name;
}

// Expects the second of the two zero bytes that WriteComponent puts at the end; ReadComponent has
// taken the first by then.
void ReadComponentTrailer(TComponentReader& reader) {
    // The objects streamed this way own no child components.
    reader.ReadListEnd();
}

} // namespace detail

} // namespace orbipix
