/*
 * Checks the binary form of component properties against bytes built by hand. The small helpers
 * assemble expected streams, the writer tests compare single values with them, and the
 * ReadComponent tests feed whole objects through a property table. Reading is more lenient than
 * writing: it takes forms and letter cases that the writer doesn't produce, but anything that
 * doesn't fit must raise EReadError with an exact message.
 */
#include <gtest/gtest.h>

#include "common/componentstream.h"
#include "common/cp1252.h"
#include "common/exceptions.h"

namespace orbipix {
namespace {

// A small object with one property of every kind.
struct TSample {
    int32_t Count = 0;
    bool Flag = false;
    TColor Color = clBlack;
    TFontStyles Style;
    QByteArray Narrow;
    QString Wide;

    // The table is static because the span only points at it. Each entry ties a stored name to a
    // member, and the member's type decides which value kinds are accepted.
    static std::span<const TPublishedProperty<TSample>> Properties() {
        static const TPublishedProperty<TSample> properties[] = {
            {"Count", &TSample::Count}, {"Flag", &TSample::Flag},     {"Color", &TSample::Color},
            {"Style", &TSample::Style}, {"Narrow", &TSample::Narrow}, {"Wide", &TSample::Wide}};
        return properties;
    }
};

// A short string: one length byte, then the text, so at most 255 bytes. Str("Flag") is 04 followed
// by the four letters.
QByteArray Str(const char* text) {
    const QByteArray t(text);
    return char(t.size()) + t;
}

// The signature, the class name and the component name. An empty name is still stored, as a single
// zero byte.
QByteArray Header(const char* name = "") {
    return QByteArray("TPF0") + Str("TSample") + Str(name);
}

// Lowest byte first. The cast to unsigned gives a negative value its two's complement bytes: 1
// becomes 01 00 00 00 and -1 becomes FF FF FF FF.
QByteArray Le32(int32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(uint32_t(v) >> (8 * i));
    return b;
}

TMemoryStream StreamOf(const QByteArray& bytes) {
    return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

QByteArray BytesOf(const TMemoryStream& s) {
    return QByteArray(reinterpret_cast<const char*>(s.Bytes().data()), s.Bytes().size());
}

// Reads into a fresh sample, so properties missing from the stream keep their defaults. Exceptions
// pass through to the test.
TSample Read(const QByteArray& bytes, QByteArray* name = nullptr) {
    TSample sample;
    TMemoryStream s = StreamOf(bytes);
    ReadComponent(s, sample, "TSample", TSample::Properties(), name);
    return sample;
}

// Collects what one writer call produces. The bytes are taken while the writer still exists, so it
// must have passed them on to the stream by then.
template <class F>
QByteArray Written(F write) {
    TMemoryStream s;
    TComponentWriter w(s);
    write(w);
    return BytesOf(s);
}

TEST(TComponentWriter, IntegersTakeTheSmallestKind) {
    struct Case {
        int32_t value;
        QByteArray bytes;
    };
    // The values lie on both sides of each limit: kind 2 holds one signed byte, kind 3 two and
    // kind 4 four. The lengths are given explicitly because a zero byte would otherwise end the
    // literal.
    const Case cases[] = {
        {0, QByteArray("\x02\x00", 2)},
        {-128, QByteArray("\x02\x80", 2)},
        {127, QByteArray("\x02\x7f", 2)},
        {128, QByteArray("\x03\x80\x00", 3)},
        {-129, QByteArray("\x03\x7f\xff", 3)},
        {1000, QByteArray("\x03\xe8\x03", 3)},
        {32767, QByteArray("\x03\xff\x7f", 3)},
        {-32768, QByteArray("\x03\x00\x80", 3)},
        {32768, QByteArray("\x04", 1) + Le32(32768)},
        {-18298, QByteArray("\x03\x86\xb8", 3)},
        {INT32_MIN, QByteArray("\x04", 1) + Le32(INT32_MIN)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written([&](auto& w) { w.WriteInteger(c.value); }), c.bytes) << c.value;
        // The same bytes are read back, so writer and reader can't drift apart.
        TMemoryStream s = StreamOf(c.bytes);
        EXPECT_EQ(TComponentReader(s).ReadInteger(), c.value);
    }
}

TEST(TComponentWriter, TextKindFollowsItsUtf8Length) {
    struct Case {
        const char* name;
        QString text;
        uint8_t kind;
    };
    // ASCII takes the short kind up to 255 bytes and the long kind from 256. Other text takes
    // UTF-8 only when that is shorter than UTF-16: "Café" is 5 bytes against 8 and "12 €" is 6
    // against 8, so both are UTF-8. The Chinese text is 6 against 4, and "é" ties at 2, so both
    // are UTF-16.
    const Case cases[] = {
        {"255 ASCII", QString(255, QLatin1Char('a')), vaString},
        {"256 ASCII", QString(256, QLatin1Char('a')), vaLString},
        {"plain and accented", QString::fromUtf8("Café"), vaUTF8String},
        {"one accented letter", QString::fromUtf8("é"), vaWString},
        {"Chinese", QString::fromUtf8("图片"), vaWString},
        {"Euro sign with text", QString::fromUtf8("12 €"), vaUTF8String},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = Written([&](auto& w) { w.WriteText(c.text); });
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(uint8_t(bytes[0]), c.kind) << c.name;
        TMemoryStream s = StreamOf(bytes);
        EXPECT_EQ(TComponentReader(s).ReadText(), c.text) << c.name;
    }
    // The literal is split because a hex escape takes in all the hex digits after it, and "a" and
    // "b" are hex digits.
    EXPECT_EQ(Written([](auto& w) { w.WriteText(QStringLiteral("ab")); }), QByteArray("\x06\x02"
                                                                                      "ab",
                                                                                      4));
    // The length of UTF-16 text counts its units, not bytes: 1 here, for two bytes.
    EXPECT_EQ(Written([](auto& w) { w.WriteText(QString::fromUtf8("é")); }),
              QByteArray("\x12", 1) + Le32(1) + QByteArray("\xe9\x00", 2));
}

TEST(TComponentWriter, NarrowTextIsWidenedFromItsCodePageFirst) {
    // 0xE9 is "é" in the narrow code page: one accented letter is stored as UTF-16.
    EXPECT_EQ(Written([](auto& w) { w.WriteNarrowText(QByteArray("\xe9", 1)); }),
              QByteArray("\x12", 1) + Le32(1) + QByteArray("\xe9\x00", 2));
    // For UTF-8 the length counts bytes, so four characters give 5.
    EXPECT_EQ(Written([](auto& w) { w.WriteNarrowText(QByteArray("Caf\xe9", 4)); }),
              QByteArray("\x14", 1) + Le32(5) + QByteArray("Caf\xc3\xa9", 5));
}

TEST(TComponentWriter, ColoursByNameOrValue) {
    // A named colour is kind 7 and its name as a short string. The literal is split so that the
    // "c" is not read as part of the escape.
    EXPECT_EQ(Written([](auto& w) { w.WriteColor(clWhite); }), QByteArray("\x07\x07"
                                                                          "clWhite"));
    EXPECT_EQ(Written([](auto& w) { w.WriteColor(0x8000000F); }), QByteArray("\x07\x09"
                                                                             "clBtnFace"));
    // A colour without a name is written as an integer; 0xEBEBEB doesn't fit in two bytes and
    // takes four.
    EXPECT_EQ(Written([](auto& w) { w.WriteColor(RGBColor(235, 235, 235)); }),
              QByteArray("\x04", 1) + Le32(0xEBEBEB));
    // A system colour without a name is a negative integer.
    EXPECT_EQ(Written([](auto& w) { w.WriteColor(0x80000019); }),
              QByteArray("\x04", 1) + Le32(int32_t(0x80000019)));
}

TEST(TComponentWriter, FontStylesInTheirOwnOrder) {
    // The styles are given with strike-out first but are written with bold first. Each is a short
    // string, and a zero byte ends the set.
    EXPECT_EQ(Written([](auto& w) {
                  w.WriteFontStyles({fsStrikeOut, fsBold});
              }),
              QByteArray("\x0b") + Str("fsBold") + Str("fsStrikeOut") + QByteArray(1, 0));
    // An empty set is still written, as its kind and the closing zero.
    EXPECT_EQ(Written([](auto& w) { w.WriteFontStyles({}); }), QByteArray("\x0b\x00", 2));
}

TEST(ReadComponent, ReadsEveryAcceptedForm) {
    // Names of properties, colours and set members are matched without regard to case. The narrow
    // property is given UTF-8 and must come out as the code page byte E9; the wide one is given
    // code page text whose 0x80 is the euro sign. The two closing zeros end the list of properties
    // and the list of children.
    const QByteArray bytes =
        Header("Sample_1") + Str("Count") + QByteArray("\x04", 1) + Le32(-70000) + Str("Flag") +
        QByteArray("\x09") + Str("color") + QByteArray("\x07") + Str("CLRED") + Str("Style") +
        QByteArray("\x0b") + Str("fsItalic") + Str("FSUNDERLINE") + QByteArray(1, 0) +
        Str("Narrow") + QByteArray("\x14", 1) + Le32(2) + QByteArray("\xc3\xa9", 2) + Str("Wide") +
        QByteArray("\x0c", 1) + Le32(3) + QByteArray("\x80xy", 3) + QByteArray(2, 0);
    QByteArray name;
    const TSample s = Read(bytes, &name);
    EXPECT_EQ(name, "Sample_1");
    EXPECT_EQ(s.Count, -70000);
    EXPECT_TRUE(s.Flag);
    EXPECT_EQ(s.Color, clRed);
    EXPECT_EQ(s.Style, (TFontStyles{fsItalic, fsUnderline}));
    EXPECT_EQ(s.Narrow, QByteArray("\xe9", 1));
    EXPECT_EQ(s.Wide, QString::fromUtf8("€xy"));
}

TEST(ReadComponent, WritesAndReadsBackAnObject) {
    TSample in;
    in.Count = 1234567;
    in.Color = RGBColor(1, 2, 3);
    in.Style = {fsBold};
    in.Wide = QString::fromUtf8("日本");
    TMemoryStream s;
    // The object is written without a component name, which the reader accepts.
    WriteComponent(s, in, "TSample", "", TSample::Properties());
    // The empty narrow text is left out.
    EXPECT_FALSE(BytesOf(s).contains("Narrow"));
    EXPECT_TRUE(BytesOf(s).endsWith(QByteArray(2, 0)));
    const TSample out = Read(BytesOf(s));
    EXPECT_EQ(out.Count, in.Count);
    EXPECT_EQ(out.Color, in.Color);
    EXPECT_EQ(out.Style, in.Style);
    EXPECT_EQ(out.Wide, in.Wide);
}

TEST(ReadComponent, RejectsWhatDoesNotFit) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    const QByteArray end(2, 0);
    // Each case departs from a readable stream in one respect. Faults in the stream's structure
    // give a bare message, while a fault in a property is prefixed with "Error reading" and the
    // class and property names. The length 0x7fffffff would mean about 4 GB of UTF-16 and must end
    // as a read error; another exception type would not be caught here.
    const Case cases[] = {
        {"signature", QByteArray("TPF1") + Str("TSample") + Str("") + end, "Invalid stream format"},
        {"class", QByteArray("TPF0") + Str("TOther") + Str("") + end, "Class TOther not found"},
        {"component name", Header("1abc") + end, "'1abc' is not a valid component name"},
        {"unknown property", Header() + Str("Newer") + QByteArray("\x08") + end,
         "Error reading TSample.Newer: Property Newer does not exist"},
        {"Boolean as integer", Header() + Str("Flag") + QByteArray("\x02\x01", 2) + end,
         "Error reading TSample.Flag: Invalid property value"},
        {"integer as text",
         Header() + Str("Count") +
             QByteArray("\x06\x01"
                        "1",
                        3) +
             end,
         "Error reading TSample.Count: Invalid property value"},
        {"64-bit integer", Header() + Str("Count") + QByteArray("\x13", 1) + QByteArray(8, 0) + end,
         "Error reading TSample.Count: Invalid property value"},
        {"colour name", Header() + Str("Color") + QByteArray("\x07") + Str("clMauve") + end,
         "Error reading TSample.Color: Invalid property value"},
        {"set member", Header() + Str("Style") + QByteArray("\x0b") + Str("fsShadow") + end,
         "Error reading TSample.Style: Invalid property value"},
        {"length beyond the data",
         Header() + Str("Wide") + QByteArray("\x12", 1) + Le32(0x7fffffff) + end,
         "Error reading TSample.Wide: Stream read error"},
        {"negative length", Header() + Str("Wide") + QByteArray("\x0c", 1) + Le32(-1) + end,
         "Error reading TSample.Wide: Stream read error"},
        {"child component", Header() + QByteArray(1, 0) + Str("TSample") + end,
         "Invalid stream format"},
    };
    for (const Case& c : cases) {
        try {
            Read(c.bytes);
            // This records a failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message)) << c.name;
        }
    }
}

TEST(ReadComponent, EveryTruncationRaises) {
    TSample in;
    // The values give a four-byte integer, both text properties and a set, so the cuts below fall
    // inside different kinds of value.
    in.Count = 70000;
    in.Narrow = "narrow";
    in.Wide = QString::fromUtf8("wïde");
    in.Style = {fsBold};
    TMemoryStream s;
    WriteComponent(s, in, "TSample", "", TSample::Properties());
    const QByteArray whole = BytesOf(s);
    // Each proper beginning of the stream is tried, from nothing up to all but the last byte. Even
    // a stream that lacks just the final zero must raise.
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_THROW(Read(whole.left(n)), EReadError) << n;
    // The whole stream reads well, which shows that the cuts caused the errors above.
    EXPECT_NO_THROW(Read(whole));
}

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    // This includes the five bytes that code page 1252 leaves undefined, such as 0x81; they must
    // come back unchanged too.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(all)), all);
    EXPECT_EQ(Cp1252ToUnicode(QByteArray("\x80\x9f", 2)), QString::fromUtf8("€Ÿ"));
    // A character outside the code page becomes "?". The emoji takes two UTF-16 units but gives
    // only one.
    EXPECT_EQ(UnicodeToCp1252(QString::fromUtf8("a日😀")), QByteArray("a??"));
}

} // namespace
} // namespace orbipix
