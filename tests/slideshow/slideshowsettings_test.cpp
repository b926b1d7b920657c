// The slide-show options window: what it shows of the settings, what every way of closing
// stores, Play, the controls that follow their check boxes, Reset, the music list and its
// button, the colour field and the effect list it opens. Real keys and mouse.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "common/programsettings.h"
#include "imaging/view/ietransitioneffects.h"
#include "slideshow/effectlistwindow.h"
#include "slideshow/slideshowsettings.h"
#include "slideshow/slideshowwindow.h"

namespace orbipix {
namespace {

// The tests drive one real window at a time. Each test puts values into the settings object, calls
// Open to build and activate a window over them, acts on named controls, and closes the window,
// which is when the settings are checked. The callbacks handed to the window read and count
// through the fixture's own members, so a test can change the song list or script the music page
// while the window is open. The window is a local of the test, so it is destroyed before those
// members.
class SlideShowSettingsWindow : public ::testing::Test {
protected:
    // Clears the global after every test, so that a factory set while one test ran cannot carry
    // over into the next.
    void TearDown() override { IETransitionFactory = nullptr; }

    // Shows a window over the settings; songs are the main window's music list.
    std::unique_ptr<TSlideShowSettings> Open(QStringList songs = {}, bool sound = true) {
        // Kept in a member because the MusicList callback reads it at each call: assigning songs_
        // later changes what the open window is told.
        songs_ = std::move(songs);
        TSlideShowSettingsHost host;
        host.MusicList = [this] { return songs_; };
        host.HasSoundOutput = [sound] { return sound; };
        host.RestorePointers = [this] { ++pointersRestored_; };
        host.ShowMusicSettings = [this](QWidget*, std::function<void(bool, int)> closed) {
            ++musicPageOpened_;
            // With no script set, the closed callback is dropped and the window hears nothing back
            // from the music page.
            if (musicPage_)
                musicPage_(closed);
        };
        auto window = std::make_unique<TSlideShowSettings>(S(), std::move(host));
        window->show();
        window->activateWindow();
        // Keyboard input and focus need an active window. This is an EXPECT because an ASSERT can
        // only be used in a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }
    // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs on.
    static void Click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        // Clicks near the left edge, not the centre: a check box reacts only on its indicator and
        // text, so the middle of a wide one with a short caption could miss.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }
    // Visible also requires every parent to be visible, so this tells about a control only while
    // the window itself is open.
    static bool Shown(TSlideShowSettings& w, const char* name) {
        return w.Control<QWidget>(name)->isVisible();
    }

    TProgramSettings& S() { return *settings_; }

    // Held by pointer so that a test can swap in a fresh settings object between rounds.
    std::unique_ptr<TProgramSettings> settings_ =
        std::make_unique<TProgramSettings>(TSettingsEnvironment{});
    QStringList songs_;
    int musicPageOpened_ = 0;
    int pointersRestored_ = 0;
    std::function<void(std::function<void(bool, int)>)> musicPage_;
};

// The edit accepts 1 to 60, and both ends are kept. A value outside becomes 3 and is not clamped
// to the nearer end: 61 shows 3, not 60.
TEST_F(SlideShowSettingsWindow, StoredDelayOutsideTheEditsRangeShowsThreeSeconds) {
    const struct {
        int32_t stored, shown;
    } cases[] = {{0, 3}, {61, 3}, {-5, 3}, {60, 60}, {1, 1}, {7, 7}};
    for (const auto& c : cases) {
        S().SetSS_DelayTime(c.stored);
        auto w = Open();
        EXPECT_EQ(w->Control<QSpinBox>("BrightEdit")->value(), c.shown) << c.stored;
        QTest::keyClick(w.get(), Qt::Key_Escape);
        EXPECT_EQ(S().SS_DelayTime(), c.shown) << "the edit's value is stored";
    }
}

TEST_F(SlideShowSettingsWindow, EveryWayOfClosingStoresTheChoicesOnlyPlayRequestsTheShow) {
    enum Way { Esc, CloseButton, CloseBox, Enter, PlayButton };
    for (Way way : {Esc, CloseButton, CloseBox, Enter, PlayButton}) {
        // Each round needs the defaults again, because the round before stored its changed choices
        // on closing and the checks below would then fail.
        settings_ = std::make_unique<TProgramSettings>(TSettingsEnvironment{});
        S().SetSS_SlideSize(5);
        auto w = Open();
        EXPECT_FALSE(w->PlayRequested());
        // The window shows the defaults.
        EXPECT_TRUE(w->Control<QCheckBox>("AutoPlay")->isChecked());
        EXPECT_FALSE(w->Control<QCheckBox>("RandomPlay")->isChecked());
        EXPECT_TRUE(w->Control<QCheckBox>("UseText")->isChecked());
        EXPECT_FALSE(w->Control<QCheckBox>("UseSN")->isChecked());
        // The 5 stored above is already 0 while the window is still open, so this value is not one
        // that waits for the close.
        EXPECT_EQ(S().SS_SlideSize(), 0);
        Click(w->Control<QCheckBox>("RandomPlay"));
        Click(w->Control<QCheckBox>("UseRepeat"));
        Click(w->Control<QCheckBox>("UseSN"));
        Click(w->Control<QCheckBox>("CropToFit"));
        Click(w->Control<QCheckBox>("UseSmooth"));
        QSpinBox* seconds = w->Control<QSpinBox>("BrightEdit");
        seconds->setFocus();
        // Two steps up from the default 3 give the 5 that is expected in the settings below.
        QTest::keyClick(seconds, Qt::Key_Up);
        QTest::keyClick(seconds, Qt::Key_Up);
        // Moves the focus off the spin box, so that the edit is finished and the Esc and Enter
        // rounds send their key to a check box.
        w->Control<QCheckBox>("UseText")->setFocus();
        switch (way) {
        case Esc:
            QTest::keyClick(w->Control<QCheckBox>("UseText"), Qt::Key_Escape);
            break;
        case CloseButton:
            Click(w->Control<QPushButton>("BntCancel"));
            break;
        case CloseBox:
            w->close();
            break;
        case Enter:
            // A check box does not use Return itself, so the key passes up to the window, which
            // treats it like the Play button.
            QTest::keyClick(w->Control<QCheckBox>("UseText"), Qt::Key_Return);
            break;
        case PlayButton:
            Click(w->Control<QPushButton>("BntPlay"));
            break;
        }
        EXPECT_FALSE(w->isVisible()) << way;
        EXPECT_EQ(w->PlayRequested(), way == Enter || way == PlayButton) << way;
        EXPECT_TRUE(S().SS_RandomPlay()) << way;
        EXPECT_TRUE(S().SS_UseRepeat()) << way;
        EXPECT_TRUE(S().SS_UseSN()) << way;
        EXPECT_TRUE(S().SS_CropToFit()) << way;
        EXPECT_FALSE(S().SS_Smooth()) << way;
        EXPECT_EQ(S().SS_DelayTime(), 5) << way;
        EXPECT_EQ(S().SS_SlideSize(), 0) << way;
        // What the caller hands to the show after Play.
        const TSlideShowOptions o = w->OptionsFromControls({});
        // The 5 seconds of the edit become 5000 milliseconds. The controls are read after the
        // window has closed, so the window object must outlive the close.
        EXPECT_EQ(o.SlideDelay, 5000);
        EXPECT_TRUE(o.RandomOrder);
        EXPECT_TRUE(o.LoopShow);
    }
}

TEST_F(SlideShowSettingsWindow, ManualSteppingWhenAutoPlayIsOff) {
    auto w = Open();
    Click(w->Control<QCheckBox>("AutoPlay"));
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_TRUE(w->PlayRequested());
    EXPECT_FALSE(S().SS_AutoPlay());
    // A delay of 0 stands for stepping by hand; the seconds still held by the edit are not used.
    EXPECT_EQ(w->OptionsFromControls({}).SlideDelay, 0);
}

TEST_F(SlideShowSettingsWindow, ControlsFollowTheirCheckBoxes) {
    // Starts this pair from the unticked side.
    S().SetSS_UseMP3(false);
    auto w = Open({QStringLiteral("one.mp3")});
    const struct {
        const char* box;
        std::vector<const char*> followers;
    } cases[] = {{"AutoPlay", {"BrightEdit", "LBLSeconds"}},
                 {"UseStretch", {"CropToFit"}},
                 {"UseEffects", {"BntEffects"}},
                 {"ChkMP3", {"MP3List", "BntMP3"}}};
    for (const auto& c : cases) {
        auto* box = w->Control<QCheckBox>(c.box);
        // Two rounds cover both directions and leave the box as it was found, so one pair does not
        // disturb the next.
        for (int round = 0; round < 2; ++round) {
            const bool before = box->isChecked();
            for (const char* f : c.followers)
                EXPECT_EQ(Shown(*w, f), before) << c.box << " " << f;
            Click(box);
            ASSERT_NE(box->isChecked(), before);
            for (const char* f : c.followers)
                EXPECT_EQ(Shown(*w, f), !before) << c.box << " " << f;
        }
    }
}

TEST_F(SlideShowSettingsWindow, MusicListItemsAndTheStoredChoice) {
    const QString a = QStringLiteral("a.mp3"), b = QStringLiteral("b.ogg");
    const QString all = QStringLiteral("( All Songs)"),
                  shuffled = QStringLiteral("( All Songs Randomly)");
    // From two songs on, two extra items come first, so song i sits at index i + 2: stored 3
    // selects b.ogg. A single song gets no extra items. A stored index outside the list, such as 4
    // of four items or -1, falls back to 0, and an empty list has no selection, which is -1.
    const struct {
        QStringList songs;
        int32_t stored;
        QStringList items;
        int selected;
    } cases[] = {
        {{}, -1, {}, -1},
        {{}, 2, {}, -1},
        {{a}, 0, {a}, 0},
        {{a}, 3, {a}, 0},
        {{a, b}, 3, {all, shuffled, a, b}, 3},
        {{a, b}, 1, {all, shuffled, a, b}, 1},
        {{a, b}, 4, {all, shuffled, a, b}, 0},
        {{a, b}, -1, {all, shuffled, a, b}, 0},
    };
    for (const auto& c : cases) {
        // Set again in each round, because the round before ended with the music switched off and
        // stored.
        S().SetSS_UseMP3(true);
        S().SetSS_Mp3FileNO(c.stored);
        auto w = Open(c.songs);
        auto* list = w->Control<QComboBox>("MP3List");
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        EXPECT_EQ(items, c.items) << c.stored;
        EXPECT_EQ(list->currentIndex(), c.selected) << c.stored;
        // The index is stored as shown, also with the music off.
        Click(w->Control<QCheckBox>("ChkMP3"));
        QTest::keyClick(w.get(), Qt::Key_Escape);
        EXPECT_EQ(S().SS_Mp3FileNO(), c.selected);
        EXPECT_FALSE(S().SS_UseMP3());
    }
    // The show plays by the same rule: index 3 of two songs is the second song alone.
    QTemporaryDir dir;
    const QStringList paths = {dir.filePath(a), dir.filePath(b)};
    for (const QString& path : paths) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TProgramSettings s{TSettingsEnvironment{}};
    s.SetSS_UseMP3(true);
    // Index 0 plays all songs in their order. For index 3 the two leading items are taken off,
    // which leaves song 1, the second path.
    for (int32_t chosen : {0, 3}) {
        s.SetSS_Mp3FileNO(chosen);
        EXPECT_EQ(SlideShowOptionsFromSettings(s, paths).Music,
                  chosen == 3 ? QStringList{paths[1]} : paths);
    }
}

// The setting starts on and a song is supplied, so it is the missing sound output that hides the
// controls. Closing then overwrites the stored true with false.
TEST_F(SlideShowSettingsWindow, WithoutSoundOutputMusicCannotBeChosen) {
    S().SetSS_UseMP3(true);
    auto w = Open({QStringLiteral("a.mp3")}, /*sound=*/false);
    auto* music = w->Control<QCheckBox>("ChkMP3");
    EXPECT_FALSE(music->isVisible());
    EXPECT_FALSE(music->isEnabled());
    EXPECT_FALSE(Shown(*w, "MP3List"));
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(S().SS_UseMP3());
}

TEST_F(SlideShowSettingsWindow, ResetSetsTheControlsButNotEffectsNorMusicNorSettings) {
    // Each switch, the colour and the delay get a value that differs from what Reset gives, so a
    // control that Reset skipped would show up below.
    S().SetSS_BColor(0x00FF00);
    S().SetSS_AutoPlay(false);
    S().SetSS_DelayTime(9);
    S().SetSS_RandomPlay(true);
    S().SetSS_UseRepeat(true);
    S().SetSS_Stretch(false);
    S().SetSS_CropToFit(true);
    S().SetSS_Smooth(false);
    S().SetSS_UseSN(true);
    S().SetSS_UseText(false);
    S().SetSS_UseEffects(false);
    S().SetSS_UseMP3(true);
    // With two songs, index 3 is the last item. Reset unticks the music box but must leave this
    // choice alone.
    S().SetSS_Mp3FileNO(3);
    S().SetSS_EffectList(QByteArray("4\r\n9\r\n"));
    S().SetSS_TransitionalTime(2);
    auto w = Open({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    Click(w->Control<QPushButton>("BntReset"));
    EXPECT_EQ(w->Control<TSlideColorField>("ColorSelector")->Color(), QColor(Qt::black));
    EXPECT_EQ(w->Control<QSpinBox>("BrightEdit")->value(), 3);
    for (const char* on : {"AutoPlay", "UseStretch", "UseText", "UseEffects", "UseSmooth"})
        EXPECT_TRUE(w->Control<QCheckBox>(on)->isChecked()) << on;
    for (const char* off : {"CropToFit", "UseSN", "RandomPlay", "UseRepeat", "ChkMP3"})
        EXPECT_FALSE(w->Control<QCheckBox>(off)->isChecked()) << off;
    EXPECT_EQ(w->Control<QComboBox>("MP3List")->currentIndex(), 3);
    EXPECT_EQ(S().SS_DelayTime(), 9) << "the settings wait for the close";
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_EQ(S().SS_BColor(), TColor(0));
    EXPECT_EQ(S().SS_DelayTime(), 3);
    EXPECT_EQ(S().SS_Mp3FileNO(), 3);
    EXPECT_EQ(S().SS_EffectList(), QByteArray("4\r\n9\r\n"));
    EXPECT_EQ(S().SS_TransitionalTime(), 2);
}

TEST_F(SlideShowSettingsWindow, ColourFieldAsksFromItsColourAndCancelKeepsIt) {
    // The lowest byte of a TColor is red, so 0x0000FF reaches the field as QColor(255, 0, 0).
    S().SetSS_BColor(0x0000FF); // red
    auto w = Open();
    auto* field = w->Control<TSlideColorField>("ColorSelector");
    QColor asked;
    QColor answer(10, 20, 30);
    // Replaces the colour dialog. The answer is captured by reference, so changing the variable
    // between clicks changes what the next click gets.
    field->Choose = [&](const QColor& current, QWidget*) {
        asked = current;
        return answer;
    };
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(asked, QColor(255, 0, 0));
    // A default-built QColor is invalid, and the field takes that as a cancel.
    answer = QColor(); // cancelled
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(field->Color(), QColor(10, 20, 30));
    // Checks what is painted as well as the stored value, by reading the pixel in the middle of
    // the field.
    EXPECT_EQ(field->grab().toImage().pixelColor(field->width() / 2, field->height() / 2),
              QColor(10, 20, 30));
    QTest::keyClick(w.get(), Qt::Key_Return);
    // Red goes in the low byte, then green, then blue: 10, 20 and 30 make 0x1E140A.
    EXPECT_EQ(S().SS_BColor(), TColor(10 | 20 << 8 | 30 << 16));
    EXPECT_EQ(w->OptionsFromControls({}).Color, TColor(10 | 20 << 8 | 30 << 16));
}

TEST_F(SlideShowSettingsWindow, EffectsButtonOpensTheEffectListWhichStoresOnOk) {
    S().SetSS_EffectList(QByteArray("1\r\n"));
    auto w = Open();
    auto* useEffects = w->Control<QCheckBox>("UseEffects");
    EXPECT_EQ(useEffects->text(), QStringLiteral("Use Transitional Effects   -   ( 1 effect )"));
    Click(w->Control<QPushButton>("BntEffects"));
    TForEffectList* list = nullptr;
    // Polls until the list exists as a child of the options window and is visible; the lambda also
    // fills the pointer used below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (list = w->findChild<TForEffectList*>()) && list->isVisible(); }));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Transitional Effects Selection"));
    QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("BntAll")), Qt::LeftButton);
    QTest::keyClick(list, Qt::Key_Return);
    // The list is gone from the window after this wait, so its pointer must not be used any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->findChild<TForEffectList*>() == nullptr; }));
    // The choice is in the settings while the options window is still open; it does not wait for
    // that window to close.
    EXPECT_TRUE(S().SS_EffectList().startsWith("1\r\n2\r\n3\r\n"));
    EXPECT_TRUE(w->isVisible()) << "the options window stays";
    EXPECT_EQ(pointersRestored_, 1) << "the list's preview may have replaced the pointers";
    // The caption counts what is ticked now.
    EXPECT_EQ(useEffects->text(), QStringLiteral("Use Transitional Effects   -   ( 156 effects )"));
}

// The caption counts the ticked effects of the stored list (numbers out of range dropped).
TEST_F(SlideShowSettingsWindow, TheEffectsCaptionCountsTheTickedEffects) {
    struct Case {
        const char* list;
        const char* caption;
    };
    // In the last case only 5 counts: 999 is out of range and x is no number. That leaves one
    // effect, which also checks the singular caption.
    for (const Case& c : {Case{"3\r\n7\r\n40\r\n", "( 3 effects )"}, Case{"", "( 0 effects )"},
                          Case{"5\r\n999\r\nx\r\n", "( 1 effect )"}}) {
        SCOPED_TRACE(c.list);
        S().SetSS_EffectList(QByteArray(c.list));
        auto w = Open();
        EXPECT_EQ(w->Control<QCheckBox>("UseEffects")->text(),
                  QStringLiteral("Use Transitional Effects   -   ") + QString::fromUtf8(c.caption));
    }
}

TEST_F(SlideShowSettingsWindow, MusicButtonRefillsAndSelectsAfterTheMusicPage) {
    const QString a = QStringLiteral("a.mp3"), b = QStringLiteral("b.mp3"),
                  c = QStringLiteral("c.mp3");
    // When the page is accepted and the list has changed, the song picked there is selected,
    // shifted by 2 if there are several: song 2 of three gives item 4. With no song picked (-1) a
    // changed list goes to item 0, while an unchanged one keeps its index. A list that was empty
    // before starts at item 0 even though song 1 was picked.
    const struct {
        QStringList before, after;
        int selectedBefore; // -1: keep the fill's
        bool ok;
        int song; // selected in the music page
        int expected;
    } cases[] = {
        {{}, {a, b}, -1, true, 1, 0},       // empty before: the first item
        {{a, b}, {a, b, c}, 3, true, 2, 4}, // song 2 -> item 4
        {{a, b}, {a, b, c}, 3, true, -1, 0},
        {{a, b}, {a, b, c}, 3, false, 2, 3}, // cancelled: the old index stays
        {{a, b}, {a, b}, 1, true, -1, 1},    // nothing changed, nothing selected
        {{a, b}, {c}, 3, true, 0, 0},        // one song left
    };
    for (const auto& k : cases) {
        // The music button is visible only while the music box is ticked, and Click requires a
        // visible control.
        S().SetSS_UseMP3(true);
        S().SetSS_Mp3FileNO(k.selectedBefore);
        auto w = Open(k.before);
        // Plays the music page within the click itself. The songs must change before closed is
        // called, since the window refills its list from them.
        musicPage_ = [&](std::function<void(bool, int)> closed) {
            songs_ = k.after;
            closed(k.ok, k.song);
        };
        Click(w->Control<QPushButton>("BntMP3"));
        // Holds for the cancelled case too: the list is refilled to five items although the index
        // stays at 3.
        EXPECT_EQ(w->Control<QComboBox>("MP3List")->count(), MusicChoiceItems(k.after).size());
        EXPECT_EQ(w->Control<QComboBox>("MP3List")->currentIndex(), k.expected)
            << k.before.size() << "->" << k.after.size() << " song " << k.song;
        QTest::keyClick(w.get(), Qt::Key_Escape);
    }
    // One click per case opens the page exactly once.
    EXPECT_EQ(musicPageOpened_, int(std::size(cases)));
}

} // namespace
} // namespace orbipix
