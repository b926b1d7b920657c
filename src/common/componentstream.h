// Reader and writer of the binary component stream ("TPF0") in which the program keeps its
// settings and tool-settings files: a signature, the class and component names, then each
// published property as its name and a typed value, ended by two zero bytes.
//
// An object takes part by listing its properties (name and member) in declaration order;
// WriteComponent and ReadComponent then move the whole object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>
#include <variant>

#include <QByteArray>
#include <QString>

#include "common/classes.h"
#include "common/exceptions.h"
#include "common/graphicstypes.h"

namespace orbipix {

// The kind byte in front of every value.
enum TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
};

// Writes values in their smallest form. Raises EWriteError when the stream refuses bytes.
class TComponentWriter {
public:
    explicit TComponentWriter(TStream& stream) : stream_(stream) {}

    void WriteSignature();
    // One length byte and the bytes; names are at most 255 bytes.
    void WriteStr(const QByteArray& text);
    void WriteListEnd();
    void WriteInteger(int32_t value);
    void WriteBoolean(bool value);
    void WriteIdent(const QByteArray& ident);
    // By name when the colour has one, else as an integer.
    void WriteColor(TColor color);
    void WriteFontStyles(TFontStyles styles);
    // Plain text (the narrow form equals the UTF-8 form) as a narrow string, other text as
    // UTF-8 when that is shorter than two bytes per UTF-16 unit, else as UTF-16.
    void WriteText(const QString& text);
    // A narrow text of the program's code page, by the same rule.
    void WriteNarrowText(const QByteArray& text);

private:
    void WriteByte(uint8_t b);
    void WriteInt32(int32_t v);
    TStream& stream_;
};

// Reads what TComponentWriter writes, and every other form that a property of the same type
// accepts. Raises EReadError on a value that does not fit, on unknown names and on data that
// ends early; lengths are checked against the bytes left before anything is allocated.
class TComponentReader {
public:
    explicit TComponentReader(TStream& stream) : stream_(stream) {}

    void ReadSignature();
    QByteArray ReadStr();
    TValueType ReadValue();
    TValueType NextValue();
    // True (without reading it) when the next byte ends a list.
    bool EndOfList();
    void ReadListEnd();
    int32_t ReadInteger();
    bool ReadBoolean();
    TColor ReadColor();
    TFontStyles ReadFontStyles();
    QString ReadText();
    QByteArray ReadNarrowText();

private:
    uint8_t ReadByte();
    int32_t ReadLength(int32_t unitSize);
    TStream& stream_;
};

// One published property of an object of class T: its stored name and the member it is.
template <class T>
struct TPublishedProperty {
    using Member = std::variant<int32_t T::*, bool T::*, TColor T::*, TFontStyles T::*,
                                QByteArray T::*, QString T::*>;
    const char* Name;
    Member Field;
};

// The index of the property called `name` (letter case ignored, as the classes compare them) in
// a table of entries with a Name; properties.size() when there is none. Files keep declaration
// order, so the search starts at `next` (the one after the previous property) and wraps round.
template <class Table>
size_t FindPropertyByName(const Table& properties, const QByteArray& name, size_t next) {
    const size_t count = std::size(properties);
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (next + k) % count;
        if (name.compare(properties[i].Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return count;
}

namespace detail {
[[noreturn]] void RaisePropertyError(const QByteArray& className, const QByteArray& property,
                                     const QString& message);
[[noreturn]] void RaiseUnknownProperty(const QByteArray& className, const QByteArray& property);
void ReadComponentHeader(TComponentReader& reader, const QByteArray& className,
                         QByteArray* componentName);
void ReadComponentTrailer(TComponentReader& reader);
} // namespace detail

// Writes the object as one component: header, every property in table order (empty texts
// left out), end of properties, end of (no) child components.
template <class T>
void WriteComponent(TStream& stream, const T& object, const QByteArray& className,
                    const QByteArray& componentName,
                    std::span<const TPublishedProperty<T>> properties) {
    TComponentWriter w(stream);
    w.WriteSignature();
    w.WriteStr(className);
    w.WriteStr(componentName);
    for (const TPublishedProperty<T>& p : properties) {
        std::visit(
            [&](auto member) {
                const auto& value = object.*member;
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, QByteArray> || std::is_same_v<V, QString>) {
                    if (value.isEmpty())
                        return;
                }
                w.WriteStr(QByteArray(p.Name));
                if constexpr (std::is_same_v<V, int32_t>)
                    w.WriteInteger(value);
                else if constexpr (std::is_same_v<V, bool>)
                    w.WriteBoolean(value);
                else if constexpr (std::is_same_v<V, TColor>)
                    w.WriteColor(value);
                else if constexpr (std::is_same_v<V, TFontStyles>)
                    w.WriteFontStyles(value);
                else if constexpr (std::is_same_v<V, QByteArray>)
                    w.WriteNarrowText(value);
                else
                    w.WriteText(value);
            },
            p.Field);
    }
    w.WriteListEnd();
    w.WriteListEnd();
}

// Reads one component of the given class into the object, assigning each property in file
// order; properties absent from the stream keep their values. Raises EReadError when the
// stream is not such a component (the object may then be partly assigned).
template <class T>
void ReadComponent(TStream& stream, T& object, const QByteArray& className,
                   std::span<const TPublishedProperty<T>> properties,
                   QByteArray* componentName = nullptr) {
    TComponentReader r(stream);
    detail::ReadComponentHeader(r, className, componentName);
    const size_t count = properties.size();
    size_t next = 0;
    while (!r.EndOfList()) {
        const QByteArray name = r.ReadStr();
        const size_t index = FindPropertyByName(properties, name, next);
        if (index == count)
            detail::RaiseUnknownProperty(className, name);
        next = index + 1;
        try {
            std::visit(
                [&](auto member) {
                    auto& value = object.*member;
                    using V = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<V, int32_t>)
                        value = r.ReadInteger();
                    else if constexpr (std::is_same_v<V, bool>)
                        value = r.ReadBoolean();
                    else if constexpr (std::is_same_v<V, TColor>)
                        value = r.ReadColor();
                    else if constexpr (std::is_same_v<V, TFontStyles>)
                        value = r.ReadFontStyles();
                    else if constexpr (std::is_same_v<V, QByteArray>)
                        value = r.ReadNarrowText();
                    else
                        value = r.ReadText();
                },
                properties[index].Field);
        } catch (const EReadError& e) {
            detail::RaisePropertyError(className, properties[index].Name, e.Message());
        }
    }
    r.ReadListEnd();
    detail::ReadComponentTrailer(r);
}

} // namespace orbipix
