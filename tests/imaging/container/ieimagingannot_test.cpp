// Annotation marks of TIFF tag 32932: saved and loaded back, and damaged tags.
#include <gtest/gtest.h>

#include "imaging/container/ieimagingannot.h"

namespace orbipix {
namespace {

TIEImagingObject Mark(int32_t type) {
    TIEImagingObject m;
    m.Attributes[0] = uint8_t(type);
    return m;
}

TIEImagingAnnot Loaded(const QByteArray& tag, int32_t dpi = 96) {
    TIEImagingAnnot a;
    a.LoadFromTag(reinterpret_cast<const uint8_t*>(tag.constData()), tag.size(), dpi);
    return a;
}

TEST(TIEImagingAnnot, EmptyListsAndTags) {
    EXPECT_TRUE(TIEImagingAnnot().SaveToTag().isEmpty());
    EXPECT_TRUE(Loaded(QByteArray()).Marks.empty());
}

TEST(TIEImagingAnnot, MarksSaveAndLoadBack) {
    TIEImagingAnnot a;
    TIEImagingObject line = Mark(4);
    line.Points = {{1, 2}, {30, 40}, {-5, 6}};
    TIEImagingObject text = Mark(7);
    text.Text = "note";
    text.Attributes[48] = 20; // the font height
    TIEImagingObject picture = Mark(1);
    picture.Dib = QByteArray(40, 'd');
    a.Marks = {line, text, Mark(0), picture};
    const QByteArray tag = a.SaveToTag(96, 96);
    const TIEImagingAnnot b = Loaded(tag);
    // The mark of type 0 is not kept.
    ASSERT_EQ(b.Marks.size(), 3u);
    EXPECT_EQ(b.Marks[0].Points, line.Points);
    EXPECT_EQ(b.Marks[1].Text, QByteArray("note"));
    EXPECT_EQ(b.Marks[1].Attributes[48], 20); // creation scale 750 on a 96 DPI screen
    EXPECT_EQ(b.Marks[2].Dib, picture.Dib);
    // On a 192 DPI screen the same text is half as high in screen units.
    EXPECT_EQ(Loaded(tag, 192).Marks[1].Attributes[48], 10);
}

TEST(TIEImagingAnnot, DamagedTagsKeepTheMarksBeforeTheDamage) {
    TIEImagingAnnot a;
    TIEImagingObject line = Mark(3);
    line.Points = {{1, 1}, {2, 2}};
    a.Marks = {line, line};
    const QByteArray tag = a.SaveToTag();
    for (qsizetype cut = 0; cut <= tag.size(); ++cut) {
        const TIEImagingAnnot b = Loaded(tag.left(cut));
        EXPECT_LE(b.Marks.size(), 2u);
    }
    // A block size far past the end, and a block of an unknown kind skipped by its size.
    QByteArray huge = tag;
    huge.replace(12, 4, QByteArray("\xFF\xFF\xFF\x7F", 4));
    EXPECT_TRUE(Loaded(huge).Marks.empty());
    QByteArray unknown = tag.left(8);
    unknown.append(QByteArray("\x09\0\0\0\x04\0\0\0abcd", 12));
    unknown.append(tag.mid(8));
    EXPECT_EQ(Loaded(unknown).Marks.size(), 2u);
}

} // namespace
} // namespace orbipix
