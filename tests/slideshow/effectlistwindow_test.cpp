// The effect list window: its captions, the check marks it loads and stores, the duration, the
// buttons and keys, and the preview that alternates the samples and plays the highlighted effect.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "slideshow/effectlistwindow.h"
#include "slideshow/slideprepare.h"

namespace orbipix {
namespace {

// Checks the effect list window, from its helper functions up to the pixels of its preview.
// Windows opened in turn on the fixture's settings show what the one before stored, so the order
// of blocks in a test matters. An effect is counted in three ways: a list row from 0, a number one
// higher, and the transition type the preview plays, as in row 155, number 156, type 163. The
// transition factory, the sample folder and the DPI are globals, reset after the tests that set
// them. This table holds number n's caption at index n - 1.
const char* const kCaptions[] = {
    "1:Fade In and Out",
    "2:Wipe Left to Right",
    "3:Wipe Right to Left",
    "4:Wipe Top to Bottom",
    "5:Wipe Bottom to Top",
    "6:Slide from Top Left",
    "7:Slide from Top Right",
    "8:Slide from Bottom Left",
    "9:Slide from Bottom Right",
    "10:Push Left to Right",
    "11:Slide Out Left to Right",
    "12:Push Right to Left",
    "13:Slide Out Right to Left",
    "14:Push Top to Bottom",
    "15:Slide Out Top to Bottom",
    "16:Push Bottom to Top",
    "17:Slide Out Bottom to Top",
    "18:Random Points",
    "19:Random Boxes",
    "20:Wipe Out from Center",
    "21:Wipe In to Center",
    "22:Expand Out from Center",
    "23:Expand In to Center",
    "24:Expand from Left",
    "25:Expand from Right",
    "26:Expand from Top",
    "27:Expand from Bottom",
    "28:Expand from Top Left",
    "29:Expand from Top Right",
    "30:Expand from Bottom Left",
    "31:Expand from Bottom Right",
    "32:Expand in from Left",
    "33:Expand in from Right",
    "34:Expand in from Top",
    "35:Expand in from Bottom",
    "36:Expand in to Vertical Center",
    "37:Expand in to Horizon",
    "38:Expand in from Sides",
    "39:Expand in from Top and Bottom",
    "40:Expand out from Horizon",
    "41:Expand out from Vertical Center",
    "42:Wipe from Top Left",
    "43:Wipe from Top Right",
    "44:Wipe from Bottom Left",
    "45:Wipe from Bottom Right",
    "46:Wipe from Horizon",
    "47:Wipe in from Sides",
    "48:Wipe out from Vertical Center",
    "49:Build up from Left",
    "50:Build up from Right",
    "51:Build up from Top",
    "52:Build up from Bottom",
    "53:Unroll from Left",
    "54:Unroll from Right",
    "55:Unroll from Top",
    "56:Unroll from Bottom",
    "57:Slide in from Left",
    "58:Slide in from Right",
    "59:Slide in from Top",
    "60:Slide in from Bottom",
    "61:Slide in from Top and Bottom",
    "62:Shrink to Top Left",
    "63:Shrink to Top Right",
    "64:Shrink to Bottom Left",
    "65:Shrink to Bottom Right",
    "66:Shrink to Center",
    "67:Quarters Wipe in to Center",
    "68:Quarters Expand to Center",
    "69:Quarters Slide in to Center",
    "70:Curved Wipe from Left",
    "71:Curved Wipe from Right",
    "72:Curved Wipe from Top",
    "73:Curved Wipe from Bottom",
    "74:Bars in from Left",
    "75:Bars in from Right",
    "76:Bars from Top",
    "77:Bars from Bottom",
    "78:Bars Left then Right",
    "79:Bars Right then Left",
    "80:Bars Top then Bottom",
    "81:Bars Bottom then Top",
    "82:Bars from both Sides",
    "83:Bars from Top and Bottom",
    "84:Shredded from Left",
    "85:Shredded from Right",
    "86:Shredded from Top",
    "87:Shredded from Bottom",
    "88:Shredded from Top and Left",
    "89:Shredded from Top and Right",
    "90:Shredded from Bottom and Left",
    "91:Shredded from Bottom and Right",
    "92:Shredded from Horizon and Left",
    "93:Shredded from Horizon and Right",
    "94:Shredded from Top and Vertical Center",
    "95:Shredded from Bottom and Vertical Center",
    "96:Shredded to Center",
    "97:Shredded from Center",
    "98:Shredded in to Horizon",
    "99:Shredded in to Vertical Center",
    "100:Shredded out from Horizon",
    "101:Shredded out from Vertical Center",
    "102:Rectangular Shred",
    "103:Triangular Shred to Top Left",
    "104:Curved Wipe from Top Left",
    "105:Curved Wipe from Top Right",
    "106:Curved Wipe from Bottom Left",
    "107:Curved Wipe from Bottom Right",
    "108:Circular Wipe from Center",
    "109:Circular Wipe to Center",
    "110:Crisscross Wipe from Top Left",
    "111:Crisscross Wipe from Top Right",
    "112:Crisscross Wipe from Bottom Left",
    "113:Crisscross Wipe from Bottom Right",
    "114:Crisscross Wipe Bounce from Top Left",
    "115:Crisscross Wipe Bounce from Top Right",
    "116:Crisscross Wipe Bounce from Bottom Left",
    "117:Crisscross Wipe Bounce from Bottom Right",
    "118:Crisscross Wipe from Left Right and Top",
    "119:Crisscross Wipe from Left Right and Bottom",
    "120:Crisscross Wipe from Left Top and Bottom",
    "121:Crisscross Wipe from Top Left Right and Bottom",
    "122:Crisscross Wipe from Right Top and Bottom",
    "123:Crisscross Wipe from Bottom Left Top Right",
    "124:Wipe diagonal from Top Left",
    "125:Wipe diagonal from Top Right",
    "126:Wipe diagonal from Bottom Left",
    "127:Wipe diagonal from Bottom Right",
    "128:Diagonal Sweep Clockwise",
    "129:Diagonal Sweep Counter-Clockwise",
    "130:Sweep Clockwise",
    "131:Sweep Counter-Clockwise",
    "132:Starburst Clockwise from Center",
    "133:Rotational Rectangle",
    "134:Rotational Star",
    "135:Speckled Wipe from Left",
    "136:Speckled Wipe from Right",
    "137:Speckled Wipe from Top",
    "138:Speckled Wipe from Bottom",
    "139:Push Left and Slide out",
    "140:Push Right and Slide out",
    "141:Push up and Slide out",
    "142:Push down and Slide out",
    "143:Push and Squeeze Left",
    "144:Push and Squeeze Right",
    "145:Push and Squeeze up",
    "146:Push and Squeeze down",
    "147:Horizontal Blinds",
    "148:Vertical Blinds",
    "149:Uneven Blinds from Left",
    "150:Uneven Blinds from Right",
    "151:Uneven Blinds from Top",
    "152:Uneven Blinds from Bottom",
    "153:Rectangles from the Left",
    "154:Rectangles from the Right",
    "155:Rectangles from the Top",
    "156:Rectangles from the Bottom",
};

TEST(EffectListWindow, CaptionsAndPreviewDurations) {
    // The bound has to match the table's length: n - 1 runs from 0 to 155, and a larger bound
    // would read past the end.
    for (int n = 1; n <= 156; ++n)
        EXPECT_EQ(EffectItemCaption(n), QString::fromLatin1(kCaptions[n - 1]));
    // The first argument is a transition type, not an effect number: 163 below lies beyond the
    // last number, 156. For type 1, going from 0 to 4 adds 2000 ms to a base of 200.
    EXPECT_EQ(PreviewDurationMs(1, 4), 2200);
    EXPECT_EQ(PreviewDurationMs(1, 0), 200);
    // The base depends on the type: 400 ms here against 200 for type 1.
    EXPECT_EQ(PreviewDurationMs(163, 0), 400);
    // 200 + 2 x 500 = 1200 ms, the same rate per step as type 1 above.
    EXPECT_EQ(PreviewDurationMs(13, 2), 1200);
}

// GoogleTest builds a new fixture for each test, so no test sees settings stored by another, while
// all windows within one test share them.
class EffectList : public ::testing::Test {
protected:
    // The factory is a global that outlives the test, so one left set would still be in place for
    // whichever test runs next.
    void TearDown() override { IETransitionFactory = nullptr; }
    // Walks the rows from the top, so the numbers come out ascending whatever order they were
    // checked in. Row 11 checked gives 12.
    std::vector<int> Checked(TForEffectList& window) {
        std::vector<int> numbers;
        for (int i = 0; i < window.EList()->count(); ++i)
            if (window.EList()->item(i)->checkState() == Qt::Checked)
                numbers.push_back(i + 1);
        return numbers;
    }
    // The windows store into this object, so it must outlive them; as a fixture member it does.
    TProgramSettings settings{TSettingsEnvironment{}};
};

TEST_F(EffectList, LoadsCleanedChecksAndStoresThemOnOkOnly) {
    // Three entries must be dropped on loading: 0 and 157 lie outside 1 to 156, and abc is no
    // number. The repeated 12 ends up as one check mark.
    settings.SetSS_EffectList("0\r\n157\r\nabc\r\n12\r\n12\r\n");
    settings.SetSS_TransitionalTime(3);
    {
        TForEffectList window(settings);
        window.show();
        EXPECT_EQ(Checked(window), std::vector<int>{12});
        EXPECT_EQ(window.TransitionalTime()->currentText(), QStringLiteral("3:Medium"));
        // Checks every row first, so that Escape has a real change to throw away.
        window.findChild<QPushButton*>(QStringLiteral("BntAll"))->click();
        QTest::keyClick(&window, Qt::Key_Escape); // closes without storing
        EXPECT_FALSE(window.isVisible());
    }
    // The bytes are still the uncleaned ones: neither loading nor Escape writes the cleaned list
    // back.
    EXPECT_EQ(settings.SS_EffectList(), QByteArray("0\r\n157\r\nabc\r\n12\r\n12\r\n"));
    {
        // Loads the same raw list again, so 12 starts out checked and has to be cleared before the
        // exact comparison below.
        TForEffectList window(settings);
        window.show();
        window.findChild<QPushButton*>(QStringLiteral("BntNone"))->click();
        // Row 40 is number 41. It is checked before row 2, yet 3 is stored first: the stored order
        // follows the rows, not the clicks.
        window.EList()->item(40)->setCheckState(Qt::Checked);
        window.EList()->item(2)->setCheckState(Qt::Checked);
        window.TransitionalTime()->setCurrentIndex(0);
        QTest::keyClick(&window, Qt::Key_Return); // OK
    }
    // Each number is followed by CR LF, the last one too.
    EXPECT_EQ(settings.SS_EffectList(), QByteArray("3\r\n41\r\n"));
    // The stored value is not the combo box's index: index 0 is stored as -2.
    EXPECT_EQ(settings.SS_TransitionalTime(), -2);
    {
        TForEffectList window(settings);
        window.show();
        // This window opens with 3 and 41 checked, so a result of just 1 shows that the button
        // replaces the marks rather than adding to them.
        window.findChild<QPushButton*>(QStringLiteral("BntDefault"))->click();
        EXPECT_EQ(Checked(window), std::vector<int>{1});
        window.findChild<QPushButton*>(QStringLiteral("BntNone"))->click();
        window.findChild<QPushButton*>(QStringLiteral("BntOK"))->click();
    }
    // With nothing checked, OK stores an empty list; it neither keeps the old one nor falls back
    // to effect 1.
    EXPECT_EQ(settings.SS_EffectList(), QByteArray());
}

TEST_F(EffectList, PreviewAlternatesTheSamplesAndPlaysTheHighlightedEffect) {
    TForEffectList window(settings);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TImagoView* view = window.PicShow();
    // Grabs the viewport anew on each call, so it can be polled. (80, 60) is the middle of the 160
    // x 120 preview at 96 DPI; the test relies on the two samples differing there.
    auto centre = [&] { return view->viewport()->grab().toImage().pixel(80, 60); };
    EXPECT_EQ(window.PreviewEffect(), 0); // nothing highlighted: no transition
    // Taken before the first swap, as the later checks tell the samples apart by this colour
    // alone.
    const QRgb first = centre();
    // Phase 2 means the second sample's turn has come. The wait also runs the event loop, without
    // which the window's timed swaps would not happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Phase() == 2; }, 4000));
    EXPECT_FALSE(view->IsTransitionRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() != first; }, 4000));
    // Highlighting an effect: the next swap plays it.
    window.EList()->setCurrentRow(155);
    // Row 155 is number 156, which plays type 163. The type is reported at once, before the next
    // swap.
    EXPECT_EQ(window.PreviewEffect(), 163);
    // Changing the speed must leave the highlighted effect in force, or the transition awaited
    // next would not run.
    window.TransitionalTime()->setCurrentIndex(4);
    // The condition is polled, so the transition has to last long enough to be caught running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsTransitionRunning(); }, 4000));
    // The phase changes when the swap starts, not when its transition ends.
    EXPECT_EQ(window.Phase(), 1);
    // The end is awaited before comparing colours, since a frame in mid-transition can show parts
    // of both samples.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsTransitionRunning(); }, 4000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == first; }, 4000));
}

// The sample photographs are found beside the program, or where they are installed.
TEST(EffectListWindow, SamplePhotographsAreFoundBesideTheProgramOrInstalled) {
    // The folder and all copied into it are deleted when this object goes out of scope, also after
    // a failed assertion.
    QTemporaryDir root;
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("bin")) &&
                dir.mkpath(QStringLiteral("share/orbipix/samples")));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    // The installed folder already exists but is empty, so a folder without a photograph must not
    // be accepted.
    EXPECT_EQ(EffectSampleFolder(bin), QString());
    // The paths are compared as strings, so a result still containing "bin/.." would fail even
    // though it leads to the same folder.
    const QString installed = dir.filePath(QStringLiteral("share/orbipix/samples"));
    // The macro is a string literal that the compiler joins to the file name. One photograph is
    // enough for the folder to count.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORBIPIX_SAMPLES_BUILD_DIR "/effectsample1.jpg"),
                            installed + QStringLiteral("/effectsample1.jpg")));
    EXPECT_EQ(EffectSampleFolder(bin), installed);
    ASSERT_TRUE(dir.mkpath(QStringLiteral("bin/samples")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORBIPIX_SAMPLES_BUILD_DIR "/effectsample1.jpg"),
                            bin + QStringLiteral("/samples/effectsample1.jpg")));
    // Both places now hold a photograph, and the one beside the program wins.
    EXPECT_EQ(EffectSampleFolder(bin), bin + QStringLiteral("/samples"));
}

// The preview shows the two photographs as they are at 96 DPI, and at 192 DPI in a preview
// twice the size, each photograph scaled up with the viewer's Lanczos filter.
TEST_F(EffectList, PreviewShowsTheSamplePhotographsAtTheScreensDpi) {
    // A static member, so it has to be set before a window is made and cleared again for the other
    // tests.
    TForEffectList::SampleFolder = QStringLiteral(ORBIPIX_SAMPLES_BUILD_DIR);
    // The reset sits in a destructor because a failed ASSERT returns from the test early and would
    // skip plain statements at its end.
    struct TReset {
        ~TReset() {
            TForEffectList::SampleFolder.clear();
            SetScreenDPI(96);
        }
    } reset;
    for (const int32_t dpi : {96, 192}) {
        SetScreenDPI(dpi);
        TForEffectList window(settings);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // At 192 DPI this gives 160 * 192 / 96 = 320 by 240.
        const QSize size(160 * dpi / 96, 120 * dpi / 96);
        EXPECT_EQ(window.PicShow()->size(), size) << dpi;
        for (const int which : {1, 2}) {
            QImage photo(
                QStringLiteral(ORBIPIX_SAMPLES_BUILD_DIR "/effectsample%1.jpg").arg(which));
            // Also catches a photograph that failed to load, whose size would be 0 x 0.
            ASSERT_EQ(photo.size(), QSize(160, 120));
            // QImage's comparison takes the format into account, so both sides are brought to
            // RGB888.
            photo = photo.convertToFormat(QImage::Format_RGB888);
            const QImage expected =
                dpi == 96
                    ? photo
                    : ResampleImage(photo, size, rfLanczos1).convertToFormat(QImage::Format_RGB888);
            // Compares whole images without tolerance, so another filter or a second scaling would
            // show up here.
            EXPECT_EQ(window.Sample(which), expected) << dpi << " " << which;
        }
        // What the preview shows first is the first photograph, corner to corner.
        const QImage shown = window.PicShow()->viewport()->grab().toImage();
        // The grab above must come before the first swap, or it would show the second photograph.
        const QImage first = window.Sample(1);
        // At 96 DPI the points are (2, 2), (157, 2) and (80, 117). A picture shifted, mirrored or
        // wrongly scaled would be likely to miss at least one.
        for (const QPoint at : {QPoint(2, 2), QPoint(size.width() - 3, 2),
                                QPoint(size.width() / 2, size.height() - 3)})
            EXPECT_EQ(QColor(shown.pixel(at)), QColor(first.pixel(at))) << dpi;
        // Were the two samples equal, the checks above could not tell which one is shown.
        EXPECT_NE(window.Sample(1), window.Sample(2));
    }
}

} // namespace
} // namespace orbipix
