// The PDF object model: typed objects that write themselves in PDF 1.4 syntax (LF line ends), the
// list of numbered (indirect) objects, the catalog, page and page-tree helpers, and the writers
// of the header, the numbered objects and the cross-reference table with its trailer.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>

#include "common/classes.h"

namespace orbipix {

class TIEPDFObject {
public:
    virtual ~TIEPDFObject() = default;
    virtual void Write(TStream& stream) = 0;

    int32_t ObjectNumber = 0; // 1-based once in the object list; 0 for direct objects
    int64_t Position = 0;     // where the object's "N 0 obj" line was last written
    bool Shared = false;      // owned elsewhere: arrays and dictionaries holding it do not free it
};

class TIEPDFRefObject : public TIEPDFObject {
public:
    TIEPDFRefObject(int32_t number, int32_t generation) : Number(number), Generation(generation) {}
    void Write(TStream& stream) override;
    int32_t Number;
    int32_t Generation;
};

class TIEPDFBooleanObject : public TIEPDFObject {
public:
    explicit TIEPDFBooleanObject(bool value) : Value(value) {}
    void Write(TStream& stream) override;
    bool Value;
};

class TIEPDFNumericObject : public TIEPDFObject {
public:
    explicit TIEPDFNumericObject(double value) : Value(value) {}
    void Write(TStream& stream) override;
    double Value;
};

class TIEPDFStringObject : public TIEPDFObject {
public:
    explicit TIEPDFStringObject(QByteArray text) : Value(std::move(text)) {}
    void Write(TStream& stream) override;
    QByteArray Value;
};

class TIEPDFNameObject : public TIEPDFObject {
public:
    explicit TIEPDFNameObject(QByteArray text) : Value(std::move(text)) {}
    void Write(TStream& stream) override;
    QByteArray Value;
};

class TIEPDFArrayObject : public TIEPDFObject {
public:
    TIEPDFArrayObject() = default;
    ~TIEPDFArrayObject() override;
    TIEPDFArrayObject(const TIEPDFArrayObject&) = delete;
    TIEPDFArrayObject& operator=(const TIEPDFArrayObject&) = delete;
    void Write(TStream& stream) override;
    // Takes the object (unless it is Shared).
    void Add(TIEPDFObject* object) { Items.push_back(object); }
    std::vector<TIEPDFObject*> Items;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
public:
    TIEPDFDictionaryObject() = default;
    ~TIEPDFDictionaryObject() override;
    TIEPDFDictionaryObject(const TIEPDFDictionaryObject&) = delete;
    TIEPDFDictionaryObject& operator=(const TIEPDFDictionaryObject&) = delete;
    void Write(TStream& stream) override;
    // Appends the entry, or replaces the value of an existing key in its place. Takes the object
    // (unless it is Shared).
    void Set(const QByteArray& key, TIEPDFObject* value);
    void Remove(const QByteArray& key);
    TIEPDFObject* Get(const QByteArray& key) const;

    struct Entry {
        QByteArray Key;
        TIEPDFObject* Value;
    };
    std::vector<Entry> Entries;
};

class TIEPDFStreamObject : public TIEPDFObject {
public:
    TIEPDFStreamObject();
    TIEPDFStreamObject(const void* data, int64_t length);
    void Write(TStream& stream) override;
    TIEPDFDictionaryObject Dictionary; // starts with Length 0; Length is the data's when written
    QByteArray Data;
};

// Appends and numbers the object (the list owns it).
void IEPDFAddObject(std::vector<TIEPDFObject*>& objects, TIEPDFObject* object);
// The catalog, which must be the first object (the trailer names object 1 as the root).
TIEPDFDictionaryObject* IEPDFCreateCatalog(std::vector<TIEPDFObject*>& objects);
// A page dictionary added to the objects and the pages; resources may be null.
TIEPDFDictionaryObject* IEPDFCreatePage(std::vector<TIEPDFObject*>& objects,
                                        std::vector<TIEPDFDictionaryObject*>& pages,
                                        const TIEPDFDictionaryObject* resources,
                                        int32_t contentsNumber, TIEPDFArrayObject* mediaBox);
// The page tree over every page; each page gets its Parent and the catalog its Pages.
TIEPDFDictionaryObject* IEPDFCreatePages(std::vector<TIEPDFObject*>& objects,
                                         const std::vector<TIEPDFDictionaryObject*>& pages);
void IEPDFWriteHeader(TStream& stream);
void IEPDFWriteObjects(TStream& stream, const std::vector<TIEPDFObject*>& objects);
void IEPDFWriteXRef(TStream& stream, const std::vector<TIEPDFObject*>& objects,
                    const TIEPDFObject& info);
void IEPDFWrite(TStream& stream, const QByteArray& text);
void IEPDFWriteLn(TStream& stream, const QByteArray& text);
// Frees every object of the list and empties it.
void IEPDFFreeObjects(std::vector<TIEPDFObject*>& objects);

} // namespace orbipix
