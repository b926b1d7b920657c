/*
 * Checks the text clipboard against the application's real clipboard: reading takes the UTF-8 type
 * first and the plain type when that one is missing or empty, and writing offers both. The tests
 * replace the clipboard's contents and need a running QGuiApplication.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include "imaging/vector/edit/unicodeclip.h"

namespace orbipix {
namespace {

TEST(UnicodeClipboard, ReadingPrefersUtf8TextAndFallsBackToPlainText) {
    struct Case {
        const char* what;
        const char* utf8; // nullptr: the type is missing
        const char* plain;
        QString expected;
    };
    const Case cases[] = {
        {"plain only", nullptr, "abc", QStringLiteral("abc")},
        {"empty UTF-8 text", "", "xyz", QStringLiteral("xyz")},
        {"both", "\xc3\xa9\xf0\x9f\x98\x80", "q", QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80")},
        {"none", nullptr, nullptr, QString()},
    };
    for (const Case& c : cases) {
        // The clipboard takes ownership of the data, so a new object is made per case and not
        // deleted here.
        auto* data = new QMimeData;
        if (c.utf8 != nullptr)
            data->setData(kUnicodeTextMimeType, QByteArray(c.utf8));
        if (c.plain != nullptr)
            data->setData(kPlainTextMimeType, QByteArray(c.plain));
        QGuiApplication::clipboard()->setMimeData(data);
        EXPECT_EQ(UnicodeClipboard().GetUnicodeText(), c.expected) << c.what;
    }
}

TEST(UnicodeClipboard, WritingOffersBothTypesWithEveryCharacter) {
    // The literal is split because a hex escape takes in as many hex digits as follow: an "e"
    // right behind \x9f would become part of it.
    const QString text = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                           "e \xf0\x9f\x98\x80");
    ASSERT_TRUE(UnicodeClipboard().SetUnicodeText(text));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QString::fromUtf8(data->data(kUnicodeTextMimeType)), text);
    EXPECT_EQ(QString::fromUtf8(data->data(kPlainTextMimeType)), text);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text); // what other programs read
    // Two calls must return the same object, not two copies.
    EXPECT_EQ(&UnicodeClipboard(), &UnicodeClipboard());
}

} // namespace
} // namespace orbipix
