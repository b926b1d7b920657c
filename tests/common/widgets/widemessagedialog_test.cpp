/*
 * Tests the function-style message dialogs: a form is created for a type and a set of buttons,
 * then inspected, measured, or answered by key. The caller owns the returned form, so the tests
 * hold it in a unique_ptr. The variant with a check box runs modally and is answered from a queued
 * timer. The application title and the screen DPI are shared settings that tests set before
 * relying on them.
 */
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "common/widgets/longtextlabel.h"
#include "common/widgets/widemessagedialog.h"
#include "dialogbuttons.h"

namespace orbipix {
namespace {

using test::ButtonsLeftToRight;
using test::NameOf;

TEST(CreateWideMessageDialog, TitlesButtonsDefaultAndEscape) {
    // A custom dialog has no title of its own and takes the application's, which is why the title
    // is set before the table runs.
    TTntApplication::SetTitle(QStringLiteral("Orbipix"));
    const struct {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* title;
        const char* order;
        const char* defaultButton;
        const char* cancelButton;
    } cases[] = {
        {mtWarning, MsgButtons({mbCancel, mbOK}), "Warning", "OK Cancel", "OK", "Cancel"},
        {mtError, MsgButtons({mbRetry, mbAbort, mbIgnore}), "Error", "Abort Retry Ignore", "Retry",
         "none"},
        {mtInformation, MsgButtons({mbOK}), "Information", "OK", "OK", "OK"},
        {mtConfirmation, MsgButtons({mbNo, mbYes, mbYesToAll}), "Confirm", "Yes No YesToAll", "Yes",
         "No"},
        {mtCustom, MsgButtons({mbAll, mbHelp}), "Orbipix", "All Help", "none", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        std::unique_ptr<TTntMessageForm> form(
            CreateWideMessageDialog(QStringLiteral("Text"), c.type, c.buttons));
        EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(ButtonsLeftToRight(*form).join(QLatin1Char(' ')), QString::fromUtf8(c.order));
        EXPECT_EQ(NameOf(form->DefaultButton()), QString::fromUtf8(c.defaultButton));
        EXPECT_EQ(NameOf(form->CancelButton()), QString::fromUtf8(c.cancelButton));
        // Every type in the table has an image except the custom one.
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("Image")) != nullptr, c.type != mtCustom);
    }
    // The extra argument names the default button and overrides the usual choice, which would be
    // Yes here.
    std::unique_ptr<TTntMessageForm> chosen(CreateWideMessageDialog(
        QStringLiteral("Text"), mtConfirmation, MsgButtons({mbYes, mbNo}), mbNo));
    EXPECT_EQ(NameOf(chosen->DefaultButton()), QStringLiteral("No"));
}

TEST(CreateWideMessageDialog, ButtonsFitTheirCaptionsAndStayInside) {
    SetScreenDPI(96);
    std::unique_ptr<TTntMessageForm> form(
        CreateWideMessageDialog(QStringLiteral("Replace the file?"), mtConfirmation,
                                MsgButtons({mbYes, mbNo, mbYesToAll, mbNoToAll, mbCancel})));
    const QList<QPushButton*> buttons = form->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 5);
    for (const QPushButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        // All buttons share one width, so the longest caption decides it for the whole row.
        EXPECT_EQ(b->width(), buttons.first()->width());
        // The ampersand marks the shortcut letter and is not drawn, so it is taken out before
        // measuring. text() returns a copy, so the button keeps its caption.
        EXPECT_GE(b->width(),
                  b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + 16);
        EXPECT_GE(b->x(), 0);
        EXPECT_LE(b->geometry().right(), form->width());
        EXPECT_EQ(b->height(), 25);
    }
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // bottom() is the last row inside the button, so adding 1 gives its lower edge; at least 15
    // pixels must remain under it in the shown form.
    for (const QPushButton* b : buttons)
        EXPECT_LE(b->geometry().bottom() + 1 + 15, form->height());
}

TEST(CreateWideMessageDialog, LongTextsWrapAtTheirLimitWithUnifiedBreaks) {
    SetScreenDPI(96);
    const QString text = QString(300, QLatin1Char('m')) + QStringLiteral("\rsecond\n\rthird");
    std::unique_ptr<TTntMessageForm> form(
        CreateWideMessageDialog(text, mtError, MsgButtons({mbOK})));
    auto* label = form->findChild<TTntLongTextLabel*>(QStringLiteral("Message"));
    ASSERT_NE(label, nullptr);
    // The text is one unbroken word of 300 letters followed by two short lines, so the label is
    // held at its limit of 770.
    EXPECT_EQ(label->width(), 770);
    EXPECT_EQ(form->MessageText(),
              QString(300, QLatin1Char('m')) + QStringLiteral("\r\nsecond\r\nthird"));

    std::unique_ptr<TTntMessageForm> shortForm(
        CreateWideMessageDialog(QStringLiteral("one\ntwo"), mtError, MsgButtons({mbOK})));
    EXPECT_EQ(shortForm->findChild<TTntLongTextLabel*>(), nullptr);
    // A text that needs no wrapping keeps its line feed as it was; only the long one has its
    // breaks changed to CR LF.
    EXPECT_EQ(shortForm->MessageText(), QStringLiteral("one\ntwo"));
}

TEST(CreateWideMessageDialog, KeysAnswerAndCtrlCCopiesTheBox) {
    std::unique_ptr<TTntMessageForm> form(CreateWideMessageDialog(
        QStringLiteral("Save changes?"), mtConfirmation, MsgButtons({mbYes, mbNo, mbCancel})));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    const QString divider = QStringLiteral("---------------------------\r\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              divider + QStringLiteral("Confirm\r\n") + divider +
                  QStringLiteral("Save changes?\r\n") + divider +
                  QStringLiteral("Yes   No   Cancel   \r\n") + divider);
    // -1 replaces the dialog's initial 0, so that an answer can be told from no answer. With both
    // No and Cancel present, Escape must choose Cancel.
    form->setResult(-1);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_EQ(form->result(), mrCancel);

    std::unique_ptr<TTntMessageForm> noCancel(CreateWideMessageDialog(
        QStringLiteral("Failed"), mtError, MsgButtons({mbAbort, mbRetry, mbIgnore})));
    noCancel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(noCancel.get()));
    noCancel->setResult(-1);
    // No button here answers Escape, so the form has to stay open and can still take the Return
    // key, which presses the default, Retry.
    QTest::keyClick(noCancel.get(), Qt::Key_Escape);
    EXPECT_TRUE(noCancel->isVisible());
    QTest::keyClick(noCancel.get(), Qt::Key_Return);
    EXPECT_EQ(noCancel->result(), mrRetry);
}

TEST(MessageDlgWithCheckBox, ReturnsTheAnswerAndTheBoxState) {
    for (const bool centred : {false, true}) {
        SCOPED_TRACE(centred);
        bool checked = false;
        // The dialog below blocks until it is answered, so this callback is queued first and runs
        // inside its event loop. It has to press OK for the call to return.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TTntMessageForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarnlite"));
            // The current default button is known only while the dialog is open; after the call it
            // is expected to be null again.
            EXPECT_EQ(CurrentMessageDefaultButton(), form->DefaultButton());
            auto* box = form->findChild<QCheckBox*>(QStringLiteral("CheckBox"));
            ASSERT_NE(box, nullptr);
            QPushButton* ok = form->findChild<QPushButton*>(QStringLiteral("OK"));
            // The gap between the check box and the button is 8 pixels, or 15 when centred: a
            // check box whose lower edge is at 100 puts OK at 108 or 115.
            EXPECT_EQ(box->geometry().bottom() + 1 + 8 + (centred ? 7 : 0), ok->y());
            if (centred) {
                EXPECT_EQ(box->x(), (form->width() - box->width()) / 2);
            } else {
                EXPECT_EQ(box->x(), 55);
            }
            box->setChecked(true);
            ok->click();
        });
        EXPECT_EQ(MessageDlgWithCheckBox(QStringLiteral("Done."),
                                         QStringLiteral("Do not ask again"), checked, mtInformation,
                                         MsgButtons({mbOK}), nullptr, centred),
                  mrOk);
        // The variable started as false, so true shows that the state ticked in the dialog was
        // written back to the caller.
        EXPECT_TRUE(checked);
        EXPECT_EQ(CurrentMessageDefaultButton(), nullptr);
    }
}

} // namespace
} // namespace orbipix
