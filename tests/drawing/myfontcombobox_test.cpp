/*
 * Exercises a combo box that lists font faces and can keep a block of recently used ones above the
 * list. The tests hand the box a function returning a fixed set of faces, so rows and counts don't
 * depend on the machine; one test reads the installed fonts instead. Rows carry a tag such as
 * "=TA" after the face name, while FontName and the history text give the bare name. With
 * SetUseFontHistory on, SetFontName, LoadHistory and the activated signal all feed the same block.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include "drawing/widgets/myfontcombobox.h"

namespace orbipix {
namespace {

// Eight faces in no sorted order, of which five reach the list: "@Vertical", "Bitmap Only" (third
// field false) and "OEM Face" (second field 254) are left out. Tests that count rows rely on this:
// with extra = 12 the box lists 5 + 12 = 17 rows.
std::vector<TFontFaceInfo> Faces(int extra = 0) {
    std::vector<TFontFaceInfo> faces = {
        {QStringLiteral("verdana"), 0, true},      {QStringLiteral("Arial"), 0, true},
        {QStringLiteral("Symbolic"), 2, true},     {QStringLiteral("@Vertical"), 128, true},
        {QStringLiteral("Bitmap Only"), 0, false}, {QStringLiteral("OEM Face"), 255 - 1, true},
        {QStringLiteral("DejaVu Sans"), 0, true},  {QStringLiteral("Courier"), 204, true},
    };
    for (int i = 0; i < extra; ++i)
        faces.push_back({QStringLiteral("Face %1").arg(i, 2, 10, QLatin1Char('0')), 0, true});
    return faces;
}

QStringList Items(const TMyFontComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

TEST(TMyFontComboBox, ListsTaggedScalableFacesSorted) {
    TMyFontComboBox box(nullptr, [] { return Faces(); });
    EXPECT_EQ(Items(box),
              QStringList({QStringLiteral("Arial =TA"), QStringLiteral("Courier =TA"),
                           QStringLiteral("DejaVu Sans =TA"), QStringLiteral("Symbolic =TS"),
                           QStringLiteral("verdana =TA")}));
    EXPECT_EQ(TMyFontComboBox::FaceOfItem(QStringLiteral("DejaVu Sans =TA")),
              QStringLiteral("DejaVu Sans"));
    // With no faces there is no row to take a name from, and FontName still answers Arial.
    TMyFontComboBox empty(nullptr, [] { return std::vector<TFontFaceInfo>(); });
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.FontName(), QStringLiteral("Arial"));
}

// A family several foundries make is listed once, by the name the user knows.
TEST(TMyFontComboBox, FamiliesAreListedWithoutTheirFoundry) {
    // A bracketed part goes only when it ends the string and a name stands before it: "C059
    // [UKWN]" becomes "C059", while "[Odd]" would be left empty and so stays whole.
    struct Case {
        const char* family;
        const char* shown;
    };
    for (const Case& c : {Case{"C059 [UKWN]", "C059"}, Case{"Nimbus Sans [URW]", "Nimbus Sans"},
                          Case{"DejaVu Sans", "DejaVu Sans"}, Case{"[Odd]", "[Odd]"},
                          Case{"Brackets [in] name", "Brackets [in] name"}})
        EXPECT_EQ(FamilyWithoutFoundry(QString::fromUtf8(c.family)), QString::fromUtf8(c.shown))
            << c.family;
    // The machine's own faces: the base fonts come from more than one foundry here.
    QStringList names;
    for (const TFontFaceInfo& face : InstalledFontFaces()) {
        EXPECT_FALSE(face.Name.endsWith(QLatin1Char(']'))) << face.Name.toStdString();
        names << face.Name;
    }
    // Needs a machine with C059 installed. Stripping the foundry can make two families equal, and
    // a duplicate would make the set below smaller than the list.
    EXPECT_TRUE(names.contains(QStringLiteral("C059")));
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

// The closed box shows the chosen face as the user knows it, without the list's tag.
TEST(TMyFontComboBox, ClosedBoxShowsTheFaceWithoutItsTag) {
    TMyFontComboBox box(nullptr, [] { return Faces(); });
    box.setCurrentIndex(box.findText(QStringLiteral("DejaVu Sans =TA")));
    QComboBox plain;
    plain.setFont(box.font());
    plain.addItem(QStringLiteral("DejaVu Sans"));
    QComboBox tagged;
    tagged.setFont(box.font());
    tagged.addItem(QStringLiteral("DejaVu Sans =TA"));
    for (QWidget* w : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&plain),
                       static_cast<QWidget*>(&tagged)})
        w->resize(220, 24);
    const QImage shown = box.grab().toImage();
    EXPECT_EQ(shown, plain.grab().toImage());
    // Shows that the tag would be visible at this width; without this check the match above could
    // pass with the tag merely cut off.
    EXPECT_NE(shown, tagged.grab().toImage());
}

TEST(TMyFontComboBox, RecentFacesBlock) {
    TMyFontComboBox box(nullptr, [] { return Faces(12); });
    const int listed = box.count();
    // Off: setting a face changes nothing.
    box.SetFontName(QStringLiteral("Courier"));
    EXPECT_EQ(box.HistoryCount(), 0);
    EXPECT_EQ(box.count(), listed);

    box.SetUseFontHistory(true);
    box.SetFontName(QStringLiteral("Courier"));
    box.SetFontName(QStringLiteral("Courier")); // the same face twice: one copy
    EXPECT_EQ(box.HistoryCount(), 1);
    // The block holds copies placed above the list, so Courier now has two rows and the chosen one
    // is the copy at row 0.
    EXPECT_EQ(box.count(), listed + 1);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.FontName(), QStringLiteral("Courier"));
    // A face that is not installed, or only a part of a face's name, falls back to Arial.
    box.SetFontName(QStringLiteral("Sans"));
    EXPECT_EQ(box.FontName(), QStringLiteral("Arial"));
    // An empty name falls back to Arial too. Arial is already in the block, so the count stays at
    // 2: Arial, then Courier.
    box.SetFontName(QString());
    EXPECT_EQ(box.HistoryCount(), 2);
    // Choosing from the block moves the face to its top.
    box.AddToHistory(1);
    EXPECT_EQ(box.GetHistoryText(0), QStringLiteral("Courier\r\nArial\r\n"));
    // The argument limits how many lines are given, counted from the top; 0 gives the whole block.
    EXPECT_EQ(box.GetHistoryText(1), QStringLiteral("Courier\r\n"));
    // An eleventh face pushes the oldest (Arial) out.
    for (int i = 0; i < 9; ++i)
        box.SetFontName(QStringLiteral("Face %1").arg(i, 2, 10, QLatin1Char('0')));
    // The block held Courier and Arial; nine more make eleven, one above the limit of ten. Courier
    // survives as the tenth row because AddToHistory moved it above Arial.
    EXPECT_EQ(box.HistoryCount(), 10);
    EXPECT_EQ(box.count(), listed + 10);
    EXPECT_FALSE(box.GetHistoryText(0).contains(QStringLiteral("Arial")));
    EXPECT_TRUE(box.GetHistoryText(0).contains(QStringLiteral("Courier")));
    EXPECT_TRUE(box.GetHistoryText(0).startsWith(QStringLiteral("Face 08\r\n")));
}

TEST(TMyFontComboBox, HistoryTextRoundTrip) {
    TMyFontComboBox box(nullptr, [] { return Faces(); });
    box.SetUseFontHistory(true);
    box.LoadHistory(QStringLiteral("verdana\r\n Symbolic \r\nGone Face\r\n"));
    // The first line ends on top; a face no longer installed brings Arial instead.
    EXPECT_EQ(box.GetHistoryText(0), QStringLiteral("verdana\r\nSymbolic\r\nArial\r\n"));
    EXPECT_EQ(box.FontName(), QStringLiteral("verdana"));
    TMyFontComboBox other(nullptr, [] { return Faces(); });
    other.SetUseFontHistory(true);
    other.LoadHistory(box.GetHistoryText(0));
    EXPECT_EQ(other.GetHistoryText(0), box.GetHistoryText(0));

    // Every item in the block: nothing to save.
    TMyFontComboBox small(nullptr, [] {
        return std::vector<TFontFaceInfo>{{QStringLiteral("Arial"), 0, true}};
    });
    small.SetUseFontHistory(true);
    small.SetFontName(QStringLiteral("Arial"));
    // Row 0 is the block's copy and row 1 the list's own Arial, so this leaves a box with nothing
    // below the block.
    small.removeItem(1);
    EXPECT_EQ(small.count(), small.HistoryCount());
    EXPECT_EQ(small.GetHistoryText(0), QString());
}

TEST(TMyFontComboBox, ChoosingFromTheListAddsToTheBlock) {
    TMyFontComboBox box(nullptr, [] { return Faces(); });
    box.SetUseFontHistory(true);
    // What the user's choice raises: the chosen row's activation.
    emit box.activated(3);
    // The block was empty when row 3 was activated, so the row counts in the sorted list: Arial,
    // Courier, DejaVu Sans, Symbolic.
    EXPECT_EQ(box.HistoryCount(), 1);
    EXPECT_EQ(box.FontName(), QStringLiteral("Symbolic"));
}

TEST(TMyFontComboBox, SeparatorLineUnderTheBlock) {
    TMyFontComboBox box(nullptr, [] { return Faces(); });
    box.SetUseFontHistory(true);
    box.SetFontName(QStringLiteral("Courier"));
    box.resize(200, 24);
    box.showPopup();
    QAbstractItemView* view = box.view();
    const QRect first = view->visualRect(box.model()->index(0, 0));
    const QRect second = view->visualRect(box.model()->index(1, 0));
    const QImage shot = view->viewport()->grab().toImage();
    const QColor grey(Qt::gray);
    // One face in the block puts the border between rows 0 and 1. The line covers the last pixels
    // of row 0 and the first of row 1.
    EXPECT_EQ(shot.pixelColor(first.center().x(), first.bottom()), grey);
    EXPECT_EQ(shot.pixelColor(second.center().x(), second.top()), grey);
    EXPECT_NE(shot.pixelColor(second.center().x(), second.bottom()), grey);
    box.hidePopup();
}

} // namespace
} // namespace orbipix
