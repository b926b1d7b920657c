// The integer and decimal number fields driven by keys, the wheel, the up-down and the
// clipboard.
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "ui/controls/mydoubleedit.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

// Shown in a window with its edit focused, as a user would meet it.
template <class TField>
struct TShownField {
    QWidget window;
    // The window owns the field as its child, so it must be declared first: members are
    // initialised in order, and this initialiser already passes its address.
    TField* field = new TField(&window);
    std::vector<QString> changes;
    TShownField() {
        field->setGeometry(10, 10, 57, 21);
        window.resize(200, 100);
        window.show();
        // EXPECT and not ASSERT, because the fatal macros contain a return statement that a
        // constructor cannot hold.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        field->Edit()->setFocus();
        // Hooked up last, so nothing reported during the setup is recorded. The lambda keeps this,
        // so a shown field has to stay where it was built.
        field->OnChange = [this](QObject*) { changes.push_back(field->Edit()->text()); };
    }
    // Sends one key at a time, so the field checks and perhaps rewrites its text between two
    // characters. The expected texts depend on these steps in between.
    void Type(const QString& text) { QTest::keyClicks(field->Edit(), text); }
    // The first key replaces the selection and the rest go in at the caret, unless the field
    // selects its text again after correcting it.
    void Replace(const QString& text) {
        field->Edit()->selectAll();
        Type(text);
    }
    QString Text() const { return field->Edit()->text(); }
};

// The distance is in eighths of a degree, so 120 is one notch of a usual wheel. sendEvent returns
// after the event is handled, and the value can be checked at once.
void Wheel(QWidget* target, int delta) {
    QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

TEST(MySpinEdit, TypedValuesAreClampedAndReported) {
    TShownField<TMySpinEdit> f;
    f.field->SetMaxValue(100);
    // Drops whatever the new maximum reported, so that the checks below see the reports of typing
    // alone.
    f.changes.clear();
    // The field passes through 1 and 15, both allowed; 150 is above 100 and is cut to it. The
    // corrected text ends up selected, so a further key would replace it.
    f.Replace(QStringLiteral("150"));
    EXPECT_EQ(f.Text(), QStringLiteral("100"));
    EXPECT_EQ(f.field->Value(), 100);
    EXPECT_EQ(f.field->Edit()->selectedText(), QStringLiteral("100"));
    ASSERT_FALSE(f.changes.empty());
    EXPECT_EQ(f.changes.back(), QStringLiteral("100"));

    // Letters and a minus (with a minimum of 0) never reach the text.
    f.Replace(QStringLiteral("4a-2"));
    EXPECT_EQ(f.Text(), QStringLiteral("42"));
    EXPECT_EQ(f.field->Value(), 42);

    // Entering the field selects its whole text.
    f.window.setFocus();
    // The focus went to the window first, because setting it on a widget that already has it
    // brings no new focus event and so no selection.
    f.field->Edit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (f.field->Edit()->selectedText()) == (QStringLiteral("42")); }, 5000));

    // An emptied field with a minimum of 1 gets 1 back at once.
    f.field->SetMinValue(1);
    f.field->Edit()->selectAll();
    QTest::keyClick(f.field->Edit(), Qt::Key_Backspace);
    EXPECT_EQ(f.Text(), QStringLiteral("1"));
}

TEST(MySpinEdit, MinusOnlyInFrontAndOnlyBelowZero) {
    TShownField<TMySpinEdit> f;
    // With a minimum below zero the minus is accepted, so what refuses it in the next step is its
    // place behind the digits.
    f.field->SetMinValue(-50);
    f.field->SetValue(7);
    f.field->Edit()->end(false);
    f.Type(QStringLiteral("3-"));
    EXPECT_EQ(f.Text(), QStringLiteral("73"));
    EXPECT_EQ(f.field->Value(), 73);
    // The lone minus and -8 have to survive as texts on the way; only then does the last key make
    // -80, which is raised to -50.
    f.Replace(QStringLiteral("-80"));
    EXPECT_EQ(f.Text(), QStringLiteral("-50"));
    EXPECT_EQ(f.field->Value(), -50);
}

TEST(MySpinEdit, SetValueAndLimits) {
    TMySpinEdit field;
    // Nothing has set a limit yet, so the result of 100 is the maximum a new field starts with.
    field.SetValue(500);
    EXPECT_EQ(field.Value(), 100);
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("100"));
    field.SetMaxValue(60);
    EXPECT_EQ(field.Value(), 60);
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("60"));
    // The new minimum lies above the maximum of 60, and the text follows the minimum.
    field.SetMinValue(70);
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("70"));
    // Stepping with a maximum below the minimum first lifts the maximum to it.
    field.SetMinValue(10);
    field.SetValue(10);
    // The setter stores a maximum below the minimum of 10 as given and does not lift it.
    field.SetMaxValue(5);
    EXPECT_EQ(field.MaxValue(), 5);
}

TEST(MySpinEdit, KeysWheelAndUpDownStep) {
    TShownField<TMySpinEdit> f;
    f.field->SetMaxValue(20);
    f.field->SetStepAmount(5);
    f.field->SetValue(10);
    QTest::keyClick(f.field->Edit(), Qt::Key_Up);
    EXPECT_EQ(f.field->Value(), 15);
    QTest::keyClick(f.field->Edit(), Qt::Key_Up);
    // From 15 the first press gives 20; the second would give 25 and is held at the maximum.
    QTest::keyClick(f.field->Edit(), Qt::Key_Up);
    EXPECT_EQ(f.field->Value(), 20);
    EXPECT_EQ(f.field->Edit()->selectedText(), QStringLiteral("20"));
    // The wheel at the maximum keeps the maximum; one step per event whatever its distance.
    Wheel(f.field->Edit(), 120);
    EXPECT_EQ(f.field->Value(), 20);
    // Four notches in one event still take off one step: 20 - 5 = 15.
    Wheel(f.field->Edit(), -480);
    EXPECT_EQ(f.field->Value(), 15);
    // The buttons change the same value as the keys and the wheel: 15 goes to 10, back to 15, and
    // the Down key below makes it 10 again.
    QTest::mouseClick(f.field->UpDownButtons()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(f.field->Value(), 10);
    QTest::mouseClick(f.field->UpDownButtons()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(f.field->Value(), 15);
    QTest::keyClick(f.field->Edit(), Qt::Key_Down);
    EXPECT_EQ(f.Text(), QStringLiteral("10"));
}

TEST(NumberFields, ClipboardKeys) {
    TShownField<TMySpinEdit> f;
    // The range is wide enough for -17635, so a refused paste in the table is due to its text and
    // not to the limits.
    f.field->SetMinValue(-20000);
    f.field->SetMaxValue(20000);
    f.field->SetValue(1234);
    QClipboard* clipboard = QApplication::clipboard();
    const struct {
        const char* clip;
        const char* after;
    } pastes[] = {
        {"-17635", "-17635"},             // an ordinary number, pasted
        {"12x", "1234"},                  // not a number
        {"12345678901234567890", "1234"}, // 20 characters or more
        {"77", "77"},
    };
    for (const auto& p : pastes) {
        // Each row starts again from 1234. A refused paste shows as that number, and the result of
        // the row before cannot pass for it.
        f.field->SetValue(1234);
        f.field->Edit()->selectAll();
        clipboard->setText(QString::fromLatin1(p.clip));
        QTest::keyClick(f.field->Edit(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(f.Text(), QString::fromLatin1(p.after)) << p.clip;
    }
    // Ctrl+X copies and leaves the text.
    f.field->SetValue(321);
    // The clipboard still holds 77 from the last row, so finding 321 there proves that Ctrl+X
    // copied.
    QTest::keyClick(f.field->Edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.field->Edit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("321"));
    EXPECT_EQ(f.Text(), QStringLiteral("321"));
}

TEST(MyDoubleEdit, ParsingWithTheLocaleAndEitherSeparator) {
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    // The value is what the lenient conversion returns, with 0 for text it cannot read; strict
    // says whether the conversion by the locale alone succeeds.
    const struct {
        const QLocale* locale;
        const char* text;
        double value;
        bool strict;
    } cases[] = {
        {&c, "12.5", 12.5, true},
        {&c, "12,5", 12.5, false},
        {&c, "-0.25", -0.25, true},
        {&c, "1,2,3", 0, false},
        {&c, "abc", 0, false},
        {&c, "", 0, false},
        {&german, "12,5", 12.5, true},
        {&german, "12.5", 12.5, false},
        {&german, "1.234", 1.234, false},
    };
    for (const auto& k : cases) {
        QLocale locale = *k.locale;
        // In German the dot groups thousands. With groups rejected, "1.234" fails the strict
        // conversion and the second attempt reads it as 1.234, not as 1234.
        locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        EXPECT_DOUBLE_EQ(TMyDoubleEdit::ParseDecimal(QString::fromLatin1(k.text), locale), k.value)
            << k.text;
        EXPECT_EQ(
            TMyDoubleEdit::ParseDecimalStrict(QString::fromLatin1(k.text), locale).has_value(),
            k.strict)
            << k.text;
    }
}

TEST(MyDoubleEdit, FormattingRoundsToFiveSignificantDigits) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale german(QLocale::German, QLocale::Germany);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    // Five significant digits come first and the fixed decimals after: 12345.678 becomes 12346 and
    // is then written with two decimals as 12346.00.
    const struct {
        const QLocale* locale;
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {&c, 3.14159, 2, "3.14"}, {&c, 12345.678, 2, "12346.00"}, {&c, 0.4, 0, "0"},
        {&c, 2.5, 3, "2.500"},    {&c, 1.23456, 3, "1.235"},      {&german, 3.5, 2, "3,50"},
        {&c, 0, 2, "0.00"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(TMyDoubleEdit::FormatDecimal(k.value, k.decimals, *k.locale),
                  QString::fromLatin1(k.text))
            << k.value;
    // Six whole digits go to exponent notation, still readable back.
    const QString big = TMyDoubleEdit::FormatDecimal(123456.7, 2, c);
    EXPECT_TRUE(big.contains(QLatin1Char('E'))) << big.toStdString();
    EXPECT_NEAR(TMyDoubleEdit::ParseDecimal(big, c), 123460, 1);
}

TEST(MyDoubleEdit, TypingSeparatorsAndDecimals) {
    // Set before the field is built, so that the expected dots do not depend on the locale of the
    // machine.
    QLocale::setDefault(QLocale::c());
    TShownField<TMyDoubleEdit> f;
    f.field->SetDecNumbers(2);
    // The second dot is refused and the 1 behind it still goes in, which gives 2.51.
    f.Replace(QStringLiteral("2.5.1"));
    EXPECT_EQ(f.Text(), QStringLiteral("2.51"));
    EXPECT_DOUBLE_EQ(f.field->Value(), 2.51);
    // A typed comma is read as the separator, through the second conversion.
    f.field->Edit()->setText(QStringLiteral("3,5"));
    EXPECT_DOUBLE_EQ(f.field->Value(), 3.5);
    // The 1 is within range; 12 is above the maximum of 10 still in force here, and the corrected
    // text is written with both decimals.
    f.Replace(QStringLiteral("12"));
    EXPECT_EQ(f.Text(), QStringLiteral("10.00"));
    EXPECT_DOUBLE_EQ(f.field->Value(), 10);

    f.field->SetDecNumbers(0);
    // Without decimals the separator key is refused, so 0 and 7 stand side by side. The leading
    // zero stays in the text while the value is 7.
    f.Replace(QStringLiteral("0.7"));
    EXPECT_EQ(f.Text(), QStringLiteral("07"));
    EXPECT_DOUBLE_EQ(f.field->Value(), 7);

    // Paste uses the plain conversion: "12.5" works here, "12,5" does not.
    f.field->SetDecNumbers(2);
    // Without the higher maximum 12.5 would be cut to 10, and the accepted paste could not be told
    // from a corrected one.
    f.field->SetMaxValue(100);
    QApplication::clipboard()->setText(QStringLiteral("12,5"));
    f.field->Edit()->selectAll();
    QTest::keyClick(f.field->Edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_NE(f.Text(), QStringLiteral("12,5"));
    QApplication::clipboard()->setText(QStringLiteral("12.5"));
    f.field->Edit()->selectAll();
    QTest::keyClick(f.field->Edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.field->Value(), 12.5);
}

TEST(MyDoubleEdit, GermanLocaleShowsCommaAndStepsKeepTheRange) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The inner block destroys the field before the default locale is put back for the tests
        // that follow.
        TShownField<TMyDoubleEdit> f;
        f.field->SetValue(9.95);
        EXPECT_EQ(f.Text(), QStringLiteral("9,95"));
        // A step of 0.1 from 9.95 would give 10.05, so the maximum of 10 holds it. The step down
        // then starts from 10 and gives 9.9, not 9.95.
        QTest::keyClick(f.field->Edit(), Qt::Key_Up);
        EXPECT_DOUBLE_EQ(f.field->Value(), 10);
        EXPECT_EQ(f.Text(), QStringLiteral("10,00"));
        QTest::keyClick(f.field->Edit(), Qt::Key_Down);
        EXPECT_NEAR(f.field->Value(), 9.9, 1e-9);
        // Either separator may be typed.
        f.Replace(QStringLiteral("1.5"));
        EXPECT_DOUBLE_EQ(f.field->Value(), 1.5);
    }
    QLocale::setDefault(QLocale::c());
}

TEST(MyDoubleEdit, DecNumbersWrites) {
    TMyDoubleEdit field;
    field.SetValue(2.7);
    // A negative count is stored as 0 and rounds the shown text to 3, but leaves the value at 2.7
    // and the step at 0.1.
    field.SetDecNumbers(-1);
    EXPECT_EQ(field.DecNumbers(), 0);
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(field.Value(), 2.7);
    EXPECT_DOUBLE_EQ(field.StepAmount(), 0.1);
    // Writing 0 itself goes further: the value is cut to 2, not rounded to 3, and the step becomes
    // 1.
    field.SetDecNumbers(0);
    EXPECT_DOUBLE_EQ(field.Value(), 2);
    EXPECT_DOUBLE_EQ(field.StepAmount(), 1);
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("2"));
    // Counts above 3 are held at 3. The decimals cut off before do not come back, hence 2.000.
    field.SetDecNumbers(7);
    EXPECT_EQ(field.DecNumbers(), 3);
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("2.000"));
}

TEST(NumberFields, MouseOverHandsTheFocusToTheLinkedTrackBar) {
    QWidget window;
    auto* spin = new TMySpinEdit(&window);
    auto* dbl = new TMyDoubleEdit(&window);
    auto* bar = new TTolvexTrackBar(&window);
    auto* other = new QLineEdit(&window);
    spin->setGeometry(10, 10, 57, 21);
    dbl->setGeometry(10, 40, 57, 21);
    bar->setGeometry(80, 10, 100, 30);
    other->setGeometry(80, 50, 100, 21);
    spin->LinkedTrackBar = bar;
    dbl->LinkedTrackBar = bar;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The focus starts on a third control, so that its arrival at the track bar can be seen.
    other->setFocus();
    // The integer field hands over on the third move to a new place.
    QTest::mouseMove(spin->Edit(), QPoint(5, 5));
    QTest::mouseMove(spin->Edit(), QPoint(6, 5));
    QTest::mouseMove(spin->Edit(), QPoint(7, 5));
    EXPECT_FALSE(bar->hasFocus());
    // The move to x = 5 sets the starting place; 6 and 7 are the first and second new places, and
    // 8 is the third.
    QTest::mouseMove(spin->Edit(), QPoint(8, 5));
    EXPECT_TRUE(bar->hasFocus());
    EXPECT_TRUE(bar->FocusCuesHidden());
    // The decimal field on every move after the first.
    other->setFocus();
    QTest::mouseMove(dbl->Edit(), QPoint(5, 5));
    QTest::mouseMove(dbl->Edit(), QPoint(6, 5));
    EXPECT_TRUE(bar->hasFocus());
    // Never away from a field being typed in.
    dbl->Edit()->setFocus();
    // A new place would hand the focus over if the edit did not hold it, as the moves above
    // showed.
    QTest::mouseMove(dbl->Edit(), QPoint(9, 5));
    EXPECT_TRUE(dbl->IsEditFocused());
}

} // namespace
} // namespace orbipix
