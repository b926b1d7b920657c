/*
 * Builds PDF objects in memory and writes them out with the file structure around them. An object
 * added through IEPDFAddObject gets a number and becomes Shared, so the list frees it; other
 * values belong to the array or dictionary that holds them. A document starts with the catalog,
 * then takes its pages, then the page tree, and these point at each other by number. Writing goes
 * header, numbered objects, cross-reference table, because the table uses the Position that
 * IEPDFWriteObjects stores in each object.
 */
#include "imaging/codecs/pdf/iepdf.h"

#include <cstdio>

#include "imaging/container/iestreams.h"

namespace orbipix {

namespace {

QByteArray Decimal(int64_t value) {
    return QByteArray::number(static_cast<qlonglong>(value));
}

// Keeps a listed object from being deleted twice, once by its container and once by
// IEPDFFreeObjects. Null is accepted.
void FreeUnshared(TIEPDFObject* object) {
    if (object != nullptr && !object->Shared)
        delete object;
}

} // namespace

void IEPDFWrite(TStream& stream, const QByteArray& text) {
    stream.WriteBuffer(text.constData(), text.size());
}

void IEPDFWriteLn(TStream& stream, const QByteArray& text) {
    IEPDFWrite(stream, text + '\n');
}

void TIEPDFRefObject::Write(TStream& stream) {
    IEPDFWrite(stream, Decimal(Number) + ' ' + Decimal(Generation) + " R");
}

void TIEPDFBooleanObject::Write(TStream& stream) {
    IEPDFWrite(stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::Write(TStream& stream) {
    IEPDFWrite(stream, IEFloatToTextDot(Value).toLatin1());
}

// Parentheses and backslashes are escaped so that they can't end the literal early: a(b) is
// written as (a\(b\)). A raw carriage return would be read back as a line feed, hence its escape.
// Bytes outside the listed cases go out unchanged.
void TIEPDFStringObject::Write(TStream& stream) {
    QByteArray out("(");
    for (const char c : Value) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    IEPDFWrite(stream, out + ')');
}

void TIEPDFNameObject::Write(TStream& stream) {
    QByteArray out("/");
    for (const char c : Value) {
        // Unsigned, so that a byte from 0x80 up isn't sign-extended and prints as two hex digits.
        // A space becomes #20, which with the terminator fills the four chars of hex.
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x21 || b > 0x7E) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    IEPDFWrite(stream, out);
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
    for (TIEPDFObject* item : Items)
        FreeUnshared(item);
}

void TIEPDFArrayObject::Write(TStream& stream) {
    IEPDFWrite(stream, "[");
    for (TIEPDFObject* item : Items) {
        item->Write(stream);
        IEPDFWrite(stream, " ");
    }
    IEPDFWrite(stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
    for (const Entry& e : Entries)
        FreeUnshared(e.Value);
}

// Entries come out in the order in which their keys were first set.
void TIEPDFDictionaryObject::Write(TStream& stream) {
    IEPDFWrite(stream, "<< ");
    for (const Entry& e : Entries) {
        IEPDFWrite(stream, '/' + e.Key + ' ');
        e.Value->Write(stream);
        IEPDFWrite(stream, "\n");
    }
    IEPDFWrite(stream, ">>");
}

void TIEPDFDictionaryObject::Set(const QByteArray& key, TIEPDFObject* value) {
    for (Entry& e : Entries)
        if (e.Key == key) {
            // Setting the pointer that is already stored must not free it, or the entry would be
            // left dangling.
            if (e.Value != value)
                FreeUnshared(e.Value);
            e.Value = value;
            return;
        }
    Entries.push_back({key, value});
}

// An absent key changes nothing, and the other entries keep their order.
void TIEPDFDictionaryObject::Remove(const QByteArray& key) {
    for (auto it = Entries.begin(); it != Entries.end(); ++it)
        if (it->Key == key) {
            FreeUnshared(it->Value);
            // The erase invalidates the iterator, so the loop has to end here.
            Entries.erase(it);
            return;
        }
}

// The result still belongs to its owner, and a later Set or Remove of the key may free it.
TIEPDFObject* TIEPDFDictionaryObject::Get(const QByteArray& key) const {
    for (const Entry& e : Entries)
        if (e.Key == key)
            return e.Value;
    return nullptr;
}

TIEPDFStreamObject::TIEPDFStreamObject() {
    // Setting Length now makes it the first entry; Write replaces the value in place.
    Dictionary.Set("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* data, int64_t length) : TIEPDFStreamObject() {
    Data = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length));
}

// Length is taken from Data at this moment, so Data may change until then. The line feed before
// endstream is not counted: 3 bytes of data give Length 3.
void TIEPDFStreamObject::Write(TStream& stream) {
    Dictionary.Set("Length", new TIEPDFNumericObject(static_cast<double>(Data.size())));
    Dictionary.Write(stream);
    IEPDFWrite(stream, "\nstream\n");
    IEPDFWrite(stream, Data);
    IEPDFWrite(stream, "\nendstream");
}

void IEPDFAddObject(std::vector<TIEPDFObject*>& objects, TIEPDFObject* object) {
    objects.push_back(object);
    // The number is the list position plus one, so the first object is 1. IEPDFWriteXRef relies on
    // this order, so the list must not be rearranged afterwards.
    object->ObjectNumber = static_cast<int32_t>(objects.size());
    object->Shared = true;
}

TIEPDFDictionaryObject* IEPDFCreateCatalog(std::vector<TIEPDFObject*>& objects) {
    auto* catalog = new TIEPDFDictionaryObject;
    catalog->Set("Type", new TIEPDFNameObject("Catalog"));
    IEPDFAddObject(objects, catalog);
    return catalog;
}

// The page has no Parent until IEPDFCreatePages runs. It takes over mediaBox unless that is
// Shared.
TIEPDFDictionaryObject* IEPDFCreatePage(std::vector<TIEPDFObject*>& objects,
                                        std::vector<TIEPDFDictionaryObject*>& pages,
                                        const TIEPDFDictionaryObject* resources,
                                        int32_t contentsNumber, TIEPDFArrayObject* mediaBox) {
    auto* page = new TIEPDFDictionaryObject;
    page->Set("Type", new TIEPDFNameObject("Page"));
    // The reference copies the number, so resources must be in the list already; before that its
    // number is 0.
    if (resources != nullptr)
        page->Set("Resources", new TIEPDFRefObject(resources->ObjectNumber, 0));
    page->Set("MediaBox", mediaBox);
    page->Set("Contents", new TIEPDFRefObject(contentsNumber, 0));
    IEPDFAddObject(objects, page);
    pages.push_back(page);
    return page;
}

TIEPDFDictionaryObject* IEPDFCreatePages(std::vector<TIEPDFObject*>& objects,
                                         const std::vector<TIEPDFDictionaryObject*>& pages) {
    auto* tree = new TIEPDFDictionaryObject;
    // The tree needs its number before the Parent and Pages references below are made.
    IEPDFAddObject(objects, tree);
    tree->Set("Type", new TIEPDFNameObject("Pages"));
    auto* kids = new TIEPDFArrayObject;
    for (const TIEPDFDictionaryObject* page : pages)
        kids->Add(new TIEPDFRefObject(page->ObjectNumber, 0));
    tree->Set("Kids", kids);
    tree->Set("Count", new TIEPDFNumericObject(static_cast<double>(pages.size())));
    for (TIEPDFDictionaryObject* page : pages)
        page->Set("Parent", new TIEPDFRefObject(tree->ObjectNumber, 0));
    // The cast relies on the first object being the catalog dictionary.
    if (!objects.empty() && objects.front() != tree)
        static_cast<TIEPDFDictionaryObject*>(objects.front())
            ->Set("Pages", new TIEPDFRefObject(tree->ObjectNumber, 0));
    return tree;
}

void IEPDFWriteHeader(TStream& stream) {
    IEPDFWriteLn(stream, "%PDF-1.4");
    IEPDFWriteLn(stream, QByteArray("\xC8\xD2\xF0\xFE", 4));
}

void IEPDFWriteObjects(TStream& stream, const std::vector<TIEPDFObject*>& objects) {
    for (TIEPDFObject* object : objects) {
        // Taken before the "N 0 obj" line, since the cross-reference entry has to point at that
        // line.
        const int64_t position = stream.Position();
        IEPDFWriteLn(stream, Decimal(object->ObjectNumber) + " 0 obj");
        object->Write(stream);
        IEPDFWrite(stream, "\nendobj\n");
        object->Position = position;
    }
}

// Entries have a fixed 20 bytes: ten digits of offset, five of generation, the letter, the spaces
// and the line feed. Position 15 becomes "0000000015 00000 n ". The size is n + 1 because entry 0
// heads the free list. The info object must be in the list so that its number is valid.
void IEPDFWriteXRef(TStream& stream, const std::vector<TIEPDFObject*>& objects,
                    const TIEPDFObject& info) {
    const int64_t start = stream.Position();
    const auto n = static_cast<int64_t>(objects.size());
    QByteArray out = "xref\n0 " + Decimal(n + 1) + "\n0000000000 65535 f \n";
    for (const TIEPDFObject* object : objects)
        out += Decimal(object->Position).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + Decimal(n + 1) + "\n/Root 1 0 R\n/Info " +
           Decimal(info.ObjectNumber) + " 0 R\n>>\nstartxref\n" + Decimal(start) + "\n%%EOF\n";
    IEPDFWrite(stream, out);
}

// Pointers kept elsewhere, such as those in the pages vector, dangle after this.
void IEPDFFreeObjects(std::vector<TIEPDFObject*>& objects) {
    for (TIEPDFObject* object : objects)
        delete object;
    objects.clear();
}

} // namespace orbipix
