#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "editing/cropboard/cropboard.h"
#include "editing/paperratio/paperlists.h"
#include "editing/paperratio/paperratiosettings.h"
#include "editingtest.h"

namespace orbipix {
namespace {

TEST(PaperLists, EntriesReadShowAndStoreAgain) {
    struct Case {
        const char* stored;
        TPaperUnit unit;
        double w, h;
        const char* shown;
    };
    const Case cases[] = {
        {"6x4 inch", TPaperUnit::Inch, 6, 4, "6x4 inch"},
        {"5.5x3.5 inch", TPaperUnit::Inch, 5.5, 3.5, "5.5x3.5 inch"},
        {"15x10 cm", TPaperUnit::Cm, 15, 10, "15x10 cm"},
        {"640x480 pixel", TPaperUnit::Pixel, 640, 480, "640x480 pixel"},
        // The ratio word shows as blanks, so the row reads "16:9".
        {"16:9 ratio", TPaperUnit::Ratio, 16, 9, "16:9      "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString stored = QString::fromLatin1(c.stored);
        TPaperEntry e;
        ASSERT_TRUE(ParsePaperEntry(stored, e));
        EXPECT_EQ(e.Unit, c.unit);
        EXPECT_DOUBLE_EQ(e.Width, c.w);
        EXPECT_DOUBLE_EQ(e.Height, c.h);
        EXPECT_EQ(StoredPaperEntry(e), stored);
        const QString shown = DisplayPaperEntry(stored);
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
        if (c.unit != TPaperUnit::Ratio) {
            EXPECT_EQ(StoredFromDisplay(shown), stored);
        }
        TPaperEntry fromShown;
        ASSERT_TRUE(ParsePaperEntry(shown, fromShown));
        EXPECT_EQ(StoredPaperEntry(fromShown), stored);
    }
    // A list written under a comma locale is still read; what is stored has a point.
    TPaperEntry comma;
    ASSERT_TRUE(ParsePaperEntry(QStringLiteral("5,5x3,5 inch"), comma));
    EXPECT_EQ(StoredPaperEntry(comma), QStringLiteral("5.5x3.5 inch"));
    for (const char* bad : {"6x4", "axb inch", "6.5x4 pixel", "16-9 ratio"}) {
        TPaperEntry e;
        EXPECT_FALSE(ParsePaperEntry(QString::fromLatin1(bad), e)) << bad;
    }
    EXPECT_EQ(DefaultPaperLines().size(), 26);
    EXPECT_EQ(DefaultPaperLines().first(), QStringLiteral("1:1 ratio"));
    EXPECT_EQ(DefaultPixelLines().last(), QStringLiteral("3840 x 2160"));
}

// Fills the entry dialog and presses OK.
std::function<void(TNewPaperRatio&)> Enter(double w, double h, int unit = -1) {
    return [w, h, unit](TNewPaperRatio& d) {
        if (unit >= 0)
            d.PUnit()->setCurrentIndex(unit);
        d.SWidth()->setValue(w);
        d.SHeight()->setValue(h);
        QTest::mouseClick(d.BntOK(), Qt::LeftButton);
    };
}

TEST(PaperRatioWindows, PaperListEditedAndStoredInItsFormat) {
    auto settings = test::DefaultSettings();
    settings->SetPaperSizeList("16:9 ratio\r\n6x4 inch\r\n15x10 cm\r\n");
    TPaperRatioSettings editor(*settings, false, nullptr);
    editor.FixedRow1Text = QStringLiteral("Free hand");
    editor.FixedRow2Text = QStringLiteral("Original ratio");
    editor.show();
    QListWidget* list = editor.PSizeList();
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("16:9      "));
    // The fixed rows are chosen but never edited, removed or moved; the first entry not up.
    for (int row : {0, 1}) {
        list->setCurrentRow(row);
        EXPECT_FALSE(editor.BntEdit()->isEnabled());
        EXPECT_FALSE(editor.BntRemove()->isEnabled());
        EXPECT_FALSE(editor.BntExDn()->isEnabled());
    }
    list->setCurrentRow(2);
    EXPECT_FALSE(editor.BntExUp()->isEnabled());
    EXPECT_TRUE(editor.BntExDn()->isEnabled());

    editor.OnEntryDialog = Enter(5.5, 3.5, 0);
    QTest::mouseClick(editor.BntAdd(), Qt::LeftButton);
    editor.OnEntryDialog = Enter(3, 2, 3);
    QTest::mouseClick(editor.BntAdd(), Qt::LeftButton);
    EXPECT_EQ(list->currentRow(), 6);
    // "6x4 inch" opens as inch 6 by 4 and becomes 7 by 5.
    list->setCurrentRow(3);
    editor.OnEntryDialog = [](TNewPaperRatio& d) {
        EXPECT_EQ(d.PUnit()->currentIndex(), 0);
        EXPECT_DOUBLE_EQ(d.SWidth()->value(), 6);
        EXPECT_DOUBLE_EQ(d.SHeight()->value(), 4);
        Enter(7, 5)(d);
    };
    QTest::mouseClick(editor.BntEdit(), Qt::LeftButton);
    // Removing a middle row selects the one that took its place; the last, the one before.
    list->setCurrentRow(4);
    QTest::mouseClick(editor.BntRemove(), Qt::LeftButton);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("5.5x3.5 inch"));
    list->setCurrentRow(2);
    QTest::mouseClick(editor.BntExDn(), Qt::LeftButton);
    EXPECT_EQ(list->currentRow(), 3);
    // Nothing is stored before OK.
    EXPECT_EQ(settings->PaperSizeList(), QByteArray("16:9 ratio\r\n6x4 inch\r\n15x10 cm\r\n"));
    QTest::keyClick(&editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(settings->PaperSizeList(),
              QByteArray("7x5 inch\r\n16:9 ratio\r\n5.5x3.5 inch\r\n3:2 ratio\r\n"));
    EXPECT_EQ(editor.ResultIndex, 3);
}

TEST(PaperRatioWindows, PixelPresetsZeroSizesAndCancel) {
    auto settings = test::DefaultSettings();
    {
        TPaperRatioSettings editor(*settings, true, nullptr);
        editor.show();
        // An empty preset list is replaced by the defaults.
        ASSERT_EQ(editor.PSizeList()->count(), 13);
        EXPECT_EQ(settings->PixelSizeList(), GetDefaultPixelSizes());
        QString message;
        editor.OnEntryDialog = [&message](TNewPaperRatio& d) {
            // A zero side is refused with a message; the dialog stays open.
            test::AnswerNextBox(QStringLiteral("OK"), &message);
            Enter(0, 600)(d);
            EXPECT_TRUE(d.isVisible());
            Enter(1024, 600)(d);
        };
        QTest::mouseClick(editor.BntAdd(), Qt::LeftButton);
        EXPECT_TRUE(message.contains(QStringLiteral(" Width/Height must be greater than zero.")))
            << message.toStdString();
        QTest::mouseClick(editor.BntOK(), Qt::LeftButton);
        EXPECT_TRUE(settings->PixelSizeList().endsWith("3840 x 2160\r\n1024 x 600\r\n"));
    }
    const QByteArray before = settings->PixelSizeList();
    TPaperRatioSettings editor(*settings, true, nullptr);
    editor.show();
    test::AnswerNextBox(QStringLiteral("Yes"));
    QTest::mouseClick(editor.BntDefaults(), Qt::LeftButton);
    EXPECT_EQ(editor.PSizeList()->count(), 13);
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(settings->PixelSizeList(), before);
    EXPECT_EQ(editor.ResultIndex, -1);
}

// "Free hand" chosen hands back row 0 and leaves the list; an inch entry opens in inch even when
// cm was the unit last chosen, and the unit of each closed dialog is remembered; removing every
// entry stores an empty list, and the crop board then offers only its two fixed rows.
TEST(PaperRatioWindows, FreeHandEmptyListAndTheRememberedUnit) {
    auto settings = test::DefaultSettings();
    settings->SetPaperSizeList("6x4 inch\r\n15x10 cm\r\n");
    settings->SetPaperSizeUnit(1);
    const auto open = [&settings](TPaperRatioSettings& editor) {
        editor.FixedRow1Text = QStringLiteral("Free hand");
        editor.FixedRow2Text = QStringLiteral("Original ratio");
        editor.show();
    };
    {
        TPaperRatioSettings editor(*settings, false, nullptr);
        open(editor);
        editor.PSizeList()->setCurrentRow(0);
        QTest::mouseClick(editor.BntOK(), Qt::LeftButton);
        EXPECT_EQ(editor.ResultIndex, 0);
        EXPECT_EQ(settings->PaperSizeList(), QByteArray("6x4 inch\r\n15x10 cm\r\n"));
    }
    TPaperRatioSettings editor(*settings, false, nullptr);
    open(editor);
    QListWidget* list = editor.PSizeList();
    list->setCurrentRow(2);
    editor.OnEntryDialog = [](TNewPaperRatio& d) {
        EXPECT_EQ(d.PUnit()->currentIndex(), 0);
        EXPECT_DOUBLE_EQ(d.SWidth()->value(), 6);
        EXPECT_DOUBLE_EQ(d.SHeight()->value(), 4);
        QTest::mouseClick(d.BntCancel(), Qt::LeftButton);
    };
    QTest::mouseClick(editor.BntEdit(), Qt::LeftButton);
    EXPECT_EQ(settings->PaperSizeUnit(), 0);
    // The row after takes the removed row's place and is selected; the last removed selects the
    // fixed row before it, which cannot be removed.
    QTest::mouseClick(editor.BntRemove(), Qt::LeftButton);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("15x10 cm"));
    QTest::mouseClick(editor.BntRemove(), Qt::LeftButton);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_FALSE(editor.BntRemove()->isEnabled());
    QTest::mouseClick(editor.BntOK(), Qt::LeftButton);
    EXPECT_EQ(settings->PaperSizeList(), QByteArray());
    EXPECT_EQ(editor.ResultIndex, 1);

    TImagoView view;
    test::FillPlaces(*view.IEBitmap(), 40, 30);
    view.Update();
    TCropOpener opener;
    opener.View = &view;
    opener.Settings = settings.get();
    TCropBoard board(opener, nullptr);
    board.show();
    ASSERT_EQ(board.PaperSizeList()->count(), 2);
    EXPECT_EQ(board.PaperSizeList()->itemText(0), QStringLiteral("Free hand"));
    EXPECT_EQ(board.PaperSizeList()->itemText(1), QStringLiteral("Original ratio"));
}

} // namespace
} // namespace orbipix
