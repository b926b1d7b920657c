// The PDF object model: how each kind of object writes itself, the page tree, and the
// cross-reference table with its trailer.
#include <clocale>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/pdf/iepdf.h"

namespace orbipix {
namespace {

// Pins the exact bytes that PDF objects write, from single values up to a whole cross-reference
// table. Each test builds objects, writes them to a memory stream and compares the text. Objects
// put in a shared list are numbered from 1 in the order they were added and are freed with that
// list; others belong to the container they were put in or to the test's stack. The last test
// needs its calls in order: the objects are written first, because that records the positions the
// table then lists.
QByteArray Written(TIEPDFObject& object) {
    TMemoryStream out;
    object.Write(out);
    return QByteArray(reinterpret_cast<const char*>(out.Memory()), qsizetype(out.Size()));
}

TEST(PdfObjects, EachKindWritesItsSyntax) {
    TIEPDFStringObject text("a(b)c\\\t\r\n");
    EXPECT_EQ(Written(text), QByteArray("(a\\(b\\)c\\\\\\t\\r\\n)"));
    // The length is given so that the name is exactly 8 bytes, the last being 0xFF. Space and 0xFF
    // may not stand bare in a name and come out as # and two hex digits.
    TIEPDFNameObject name(QByteArray("Image B\xff", 8));
    EXPECT_EQ(Written(name), QByteArray("/Image#20B#FF"));
    TIEPDFArrayObject box;
    for (const double v : {0.0, 0.0, 612.0, 792.0})
        box.Add(new TIEPDFNumericObject(v));
    EXPECT_EQ(Written(box), QByteArray("[0 0 612 792 ]"));
    TIEPDFDictionaryObject page;
    page.Set("Type", new TIEPDFNameObject("Page"));
    EXPECT_EQ(Written(page), QByteArray("<< /Type /Page\n>>"));
    TIEPDFRefObject ref(5, 0);
    EXPECT_EQ(Written(ref), QByteArray("5 0 R"));
    TIEPDFBooleanObject yes(true);
    EXPECT_EQ(Written(yes), QByteArray("true"));
    TIEPDFStreamObject data("0123456789", 10);
    EXPECT_EQ(Written(data), QByteArray("<< /Length 10\n>>\nstream\n0123456789\nendstream"));
}

// A locale whose decimal separator is a comma: the system's German one, or else one compiled
// from the system's locale sources into `dir` (read through LOCPATH, which is left set).
bool CommaLocale(const QTemporaryDir& dir) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
        return true;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    // A localedef that is not installed fails here too, since waitForFinished is false for a
    // process that never started. The two minutes leave room for a slow compilation.
    if (!localedef.waitForFinished(120000) || localedef.exitCode() != 0)
        return false;
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(PdfObjects, NumbersUseAFullStopWhateverTheLocale) {
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer leads to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    QTemporaryDir dir;
    // Kept apart from the value, as qgetenv gives an empty array both for an unset variable and
    // for an empty one, and the two are put back differently.
    const bool hadLocPath = qEnvironmentVariableIsSet("LOCPATH");
    const QByteArray locPath = qgetenv("LOCPATH");
    ASSERT_TRUE(CommaLocale(dir)) << "no German locale, and localedef (locales) could not make one";
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    TIEPDFNumericObject half(0.5), page(612);
    EXPECT_EQ(Written(half), QByteArray("0.5"));
    EXPECT_EQ(Written(page), QByteArray("612"));
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (hadLocPath)
        qputenv("LOCPATH", locPath);
    else
        qunsetenv("LOCPATH");
}

TEST(PdfObjects, SharedObjectsAreNotFreedByTheirContainers) {
    std::vector<TIEPDFObject*> objects;
    auto* catalog = IEPDFCreateCatalog(objects);
    auto* shared = new TIEPDFDictionaryObject;
    IEPDFAddObject(objects, shared);
    {
        TIEPDFArrayObject holder;
        holder.Add(shared); // freed by the list, not by the array (ASan sees a double free)
        holder.Add(new TIEPDFNumericObject(1));
    }
    // Read after the array has gone out of scope, so the shared dictionary must have outlived it.
    EXPECT_EQ(catalog->ObjectNumber, 1);
    EXPECT_EQ(shared->ObjectNumber, 2);
    IEPDFFreeObjects(objects);
}

TEST(PdfObjects, PageTreeAndCrossReferenceTable) {
    std::vector<TIEPDFObject*> objects;
    std::vector<TIEPDFDictionaryObject*> pages;
    IEPDFCreateCatalog(objects);
    auto* box = new TIEPDFArrayObject;
    // The 7 is just the number written into /Contents; no object 7 exists here. With no resources
    // given, the page gets no /Resources entry.
    IEPDFCreatePage(objects, pages, nullptr, 7, box);
    auto* tree = IEPDFCreatePages(objects, pages);
    auto* info = new TIEPDFDictionaryObject;
    IEPDFAddObject(objects, info);
    EXPECT_EQ(Written(*objects[0]), QByteArray("<< /Type /Catalog\n/Pages 3 0 R\n>>"));
    EXPECT_EQ(Written(*pages[0]),
              QByteArray("<< /Type /Page\n/MediaBox []\n/Contents 7 0 R\n/Parent 3 0 R\n>>"));
    EXPECT_EQ(Written(*tree), QByteArray("<< /Type /Pages\n/Kids [2 0 R ]\n/Count 1\n>>"));

    TMemoryStream out;
    IEPDFWriteHeader(out);
    // Nine bytes of version line, four bytes above 127 and a line feed make 14, which is therefore
    // the first object's position.
    EXPECT_EQ(out.Size(), 14);
    IEPDFWriteObjects(out, objects);
    EXPECT_EQ(objects[0]->Position, 14);
    const int64_t xref = out.Position();
    IEPDFWriteXRef(out, objects, *info);
    const QByteArray all(reinterpret_cast<const char*>(out.Memory()), qsizetype(out.Size()));
    EXPECT_TRUE(all.startsWith(QByteArray("%PDF-1.4\n\xC8\xD2\xF0\xFE\n1 0 obj\n<< /Type")));
    // Four objects and the free entry 0 give the count 5, in the table's head and in /Size.
    QByteArray table = "xref\n0 5\n0000000000 65535 f \n";
    for (const TIEPDFObject* o : objects)
        table += QByteArray::number(qlonglong(o->Position)).rightJustified(10, '0') + " 00000 n \n";
    table += "trailer\n<< /Size 5\n/Root 1 0 R\n/Info 4 0 R\n>>\nstartxref\n" +
             QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    EXPECT_EQ(all.mid(qsizetype(xref)), table);
    // Readers find an entry by multiplying, so its length is fixed at 20 bytes: 10 + 1 + 5 + 1 + 1
    // and a two-byte line end, here a space and the line feed that split removed.
    EXPECT_EQ(table.split('\n')[3].size() + 1, 20);
    IEPDFFreeObjects(objects);
}

} // namespace
} // namespace orbipix
