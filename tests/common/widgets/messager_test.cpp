/*
 * Tests the message box class by building its form for a set of buttons and then reading the child
 * widgets, sending keys, or running it modally. CreateMyMessageForm returns a form that is already
 * laid out and placed, so many checks never show it; key tests must show it and wait until it is
 * exposed. The screen DPI and the button width are shared settings outside the messager, so tests
 * that compare pixels set them first.
 */
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "common/widgets/longtextlabel.h"
#include "common/widgets/messager.h"
#include "dialogbuttons.h"

namespace orbipix {
namespace {

using test::ButtonsLeftToRight;
using test::NameOf;

// The order of the row is fixed and does not follow the order in which the buttons are listed. As
// the rows show, the default is OK before Yes before Retry, and Escape takes Cancel, then No, then
// OK. NegativeDefault moves the default to No or Cancel if there is one; with OK alone it stays on
// OK.
TEST(TMyMessager, ButtonOrderDefaultAndEscapeButtons) {
    const struct {
        TMsgDlgButtons buttons;
        bool negativeDefault;
        const char* order;
        const char* defaultButton;
        const char* cancelButton;
    } cases[] = {
        {MsgButtons({mbCancel, mbOK}), false, "OK Cancel", "OK", "Cancel"},
        {MsgButtons({mbCancel, mbNo, mbYes}), false, "Yes No Cancel", "Yes", "Cancel"},
        {MsgButtons({mbNoToAll, mbYesToAll, mbNo, mbYes}), false, "Yes No YesToAll NoToAll", "Yes",
         "No"},
        {MsgButtons({mbYes, mbNo}), false, "Yes No", "Yes", "No"},
        {MsgButtons({mbYes, mbNo}), true, "Yes No", "No", "No"},
        {MsgButtons({mbOK, mbCancel}), true, "OK Cancel", "Cancel", "Cancel"},
        {MsgButtons({mbOK}), true, "OK", "OK", "OK"},
        {MsgButtons({mbAbort, mbRetry, mbIgnore}), false, "Abort Retry Ignore", "Retry", "none"},
        {MsgButtons({mbHelp, mbAll, mbIgnore, mbRetry, mbAbort, mbCancel, mbOK, mbNoToAll,
                     mbYesToAll, mbNo, mbYes}),
         false, "Yes No YesToAll NoToAll OK Cancel Abort Retry Ignore All Help", "OK", "Cancel"},
        {0, false, "", "none", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        TMyMessager messager;
        messager.NegativeDefault = c.negativeDefault;
        auto form = messager.CreateMyMessageForm(QStringLiteral("Text"), mtConfirmation, c.buttons,
                                                 nullptr);
        EXPECT_EQ(ButtonsLeftToRight(*form).join(QLatin1Char(' ')), QString::fromUtf8(c.order));
        EXPECT_EQ(NameOf(form->DefaultButton()), QString::fromUtf8(c.defaultButton));
        EXPECT_EQ(NameOf(form->CancelButton()), QString::fromUtf8(c.cancelButton));
        // A box without buttons has no default, so the pointer may be null here.
        if (form->DefaultButton()) {
            EXPECT_TRUE(form->DefaultButton()->isDefault());
        }
    }
}

TEST(TMyMessager, RowIsCentredAndTheBoxSizedToTextAndButtons) {
    SetScreenDPI(96);
    SetMessageButtonWidth(85);
    TMyMessager messager;
    auto empty = messager.CreateMyMessageForm(QStringLiteral("Hello"), mtInformation, 0, nullptr);
    const QLabel* label = empty->findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), QPoint(32 + 10 + 12 + 5, 15));
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge.
    EXPECT_EQ(empty->width(), label->geometry().right() + 1 + 80);
    EXPECT_EQ(empty->height(), 25 + 50 + label->height());

    auto two = messager.CreateMyMessageForm(QStringLiteral("Hi"), mtWarning,
                                            MsgButtons({mbYes, mbNo}), nullptr);
    const QStringList names = ButtonsLeftToRight(*two);
    auto* yes = two->findChild<QPushButton*>(QStringLiteral("Yes"));
    auto* no = two->findChild<QPushButton*>(QStringLiteral("No"));
    ASSERT_TRUE(yes && no);
    // Two buttons of 85 and a gap of 15 make 185. If the text ends before that, the box is 185 +
    // 80 = 265 wide, Yes starts at (265 - 185) / 2 = 40 and No at 140.
    const int row = 85 * 2 + 15;
    EXPECT_EQ(
        two->width(),
        std::max(row, two->findChild<QLabel*>(QStringLiteral("Message"))->geometry().right() + 1) +
            80);
    EXPECT_EQ(yes->geometry(), QRect((two->width() - row) / 2, two->height() - 25 - 15, 85, 25));
    EXPECT_EQ(no->x(), yes->x() + 85 + 15);
    // The button width outlives this test, so it is set to 75 again for the ones that follow.
    SetMessageButtonWidth(75);
}

TEST(TMyMessager, OnlyTextsWiderThanTheLimitAreReflowed) {
    SetScreenDPI(96);
    TMyMessager messager;
    auto shortBox = messager.CreateMyMessageForm(QStringLiteral("A short text\nof two lines"),
                                                 mtError, MsgButtons({mbOK}), nullptr);
    EXPECT_EQ(shortBox->findChild<TTntLongTextLabel*>(), nullptr);
    EXPECT_LE(shortBox->width(), 800);
    // Carriage returns alone break lines as line feeds do.
    auto returns = messager.CreateMyMessageForm(QStringLiteral("A short text\rof two lines"),
                                                mtError, MsgButtons({mbOK}), nullptr);
    const QLabel* shortLabel = shortBox->findChild<QLabel*>(QStringLiteral("Message"));
    const QLabel* returnsLabel = returns->findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_TRUE(shortLabel && returnsLabel);
    // The lone carriage return is stored as a full CR LF pair. The equal heights below show that
    // the label really breaks there and does not stay on one line.
    EXPECT_EQ(returnsLabel->text(), QStringLiteral("A short text\r\nof two lines"));
    EXPECT_EQ(returnsLabel->height(), shortLabel->height());
    EXPECT_EQ(returns->height(), shortBox->height());

    // 400 wide letters without a space exceed the limit. The two kinds of break after them show
    // that a lone CR and an LF CR pair each become one CR LF, with no empty line in between.
    const QString longText = QString(400, QLatin1Char('W')) + QStringLiteral(" end\rnext\n\rlast");
    auto longBox =
        messager.CreateMyMessageForm(longText, mtError, MsgButtons({mbOK, mbCancel}), nullptr);
    auto* wrapped = longBox->findChild<TTntLongTextLabel*>();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(longBox->width(), 800);
    EXPECT_EQ(wrapped->Text(),
              QString(400, QLatin1Char('W')) + QStringLiteral(" end\r\nnext\r\nlast"));
    EXPECT_LE(wrapped->geometry().right(), 800 - 20);
    const QLabel* label = longBox->findChild<QLabel*>(QStringLiteral("Message"));
    // The plain label still exists as a child of the box, but it is hidden and the wrapping label
    // shows the text instead.
    EXPECT_TRUE(label->isHidden());
    for (QPushButton* b : longBox->findChildren<QPushButton*>()) {
        EXPECT_GE(b->x(), 0);
        EXPECT_LE(b->geometry().right(), 800);
        EXPECT_GE(b->y(), wrapped->y() + wrapped->height() - 20);
    }
}

TEST(TMyMessager, KeysAnswerAndCtrlCCopiesTheBox) {
    const struct {
        TMsgDlgButtons buttons;
        int key;
        int result; // -1: the box stays open
    } cases[] = {
        {MsgButtons({mbYes, mbNo}), Qt::Key_Escape, mrNo},
        {MsgButtons({mbOK, mbCancel}), Qt::Key_Escape, mrCancel},
        {MsgButtons({mbOK}), Qt::Key_Escape, mrOk},
        {MsgButtons({mbAbort, mbRetry, mbIgnore}), Qt::Key_Escape, -1},
        {MsgButtons({mbYes, mbNo}), Qt::Key_Return, mrYes},
        {MsgButtons({mbAbort, mbRetry, mbIgnore}), Qt::Key_Return, mrRetry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buttons << " key " << c.key);
        TMyMessager messager;
        auto form = messager.CreateMyMessageForm(QStringLiteral("Question"), mtConfirmation,
                                                 c.buttons, nullptr);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // A dialog starts with result 0, so -1 is set as a value that none of the expected answers
        // uses. If it is still there after the key, the box was not answered.
        form->setResult(-1);
        // With Abort, Retry and Ignore there is no button for Escape, so that key must leave the
        // box open, while Return still presses Retry.
        QTest::keyClick(form.get(), static_cast<Qt::Key>(c.key));
        EXPECT_EQ(form->result(), c.result);
        EXPECT_EQ(form->isVisible(), c.result == -1);
    }

    TMyMessager messager;
    messager.Caption = QStringLiteral("Orbipix");
    auto form = messager.CreateMyMessageForm(QStringLiteral("Delete it?"), mtConfirmation,
                                             MsgButtons({mbYes, mbNo, mbYesToAll}), nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The clipboard is shared with everything that ran before; emptying it makes sure the text
    // compared below comes from this key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    const QString divider = QStringLiteral("---------------------------\r\n");
    // The copy has the caption, the text and the buttons between dividers, each line ending in CR
    // LF. Buttons appear by caption, not object name, from left to right, with three spaces after
    // each, the last included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              divider + QStringLiteral("Orbipix\r\n") + divider + QStringLiteral("Delete it?\r\n") +
                  divider + QStringLiteral("Yes   No   Yes to All   \r\n") + divider);
    EXPECT_TRUE(form->isVisible());
}

TEST(TMyMessager, MessageDlgShowsModallyAndReturnsTheButtonsResult) {
    TMyMessager messager;
    int beforeCalls = 0;
    // The hook runs once before the box appears, and an exception from it must not stop the box
    // from being shown.
    messager.OnBeforeMessageDlg = [&](TMyMessager*) {
        ++beforeCalls;
        throw std::runtime_error("ignored");
    };
    QString defaultDuringShow;
    // MessageDlg does not return until the box is answered, so the answer is queued beforehand.
    // The timer fires inside the modal event loop, where the box is the active modal widget, and
    // the click ends that loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TMyMessageForm*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quarnlite"));
        // The name is taken while the box is open, because DefaultButton is null again once
        // MessageDlg has returned.
        defaultDuringShow = NameOf(messager.DefaultButton);
        box->findChild<QPushButton*>(QStringLiteral("No"))->click();
    });
    EXPECT_EQ(
        messager.MessageDlg(QStringLiteral("Go on?"), mtConfirmation, MsgButtons({mbYes, mbNo})),
        mrNo);
    EXPECT_EQ(beforeCalls, 1);
    EXPECT_EQ(defaultDuringShow, QStringLiteral("Yes"));
    EXPECT_EQ(messager.DefaultButton, nullptr);
}

TEST(TMyMessager, PlacedOverItsOwnerInsideTheWorkArea) {
    SetScreenDPI(96);
    QWidget owner;
    // The owner is tiny and sits in the corner, so a box centred over it would reach past the
    // screen's edge. It is pushed back to 10 pixels inside the work area.
    owner.setGeometry(0, 0, 60, 60);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    TMyMessager messager;
    messager.PlaceOverOwner = true;
    auto form = messager.CreateMyMessageForm(QStringLiteral("Near the edge"), mtWarning,
                                             MsgButtons({mbOK}), &owner);
    const QRect work = owner.screen()->availableGeometry();
    EXPECT_EQ(form->pos(), QPoint(work.left() + 10, work.top() + 10));

    messager.PlaceOverOwner = false;
    auto centred = messager.CreateMyMessageForm(QStringLiteral("Centred"), mtWarning,
                                                MsgButtons({mbOK}), &owner);
    // Without PlaceOverOwner the box is centred on the full screen geometry, not on the work area
    // and not on the owner, although an owner is passed.
    const QRect screen = owner.screen()->geometry();
    EXPECT_EQ(centred->pos(), QPoint(screen.left() + (screen.width() - centred->width()) / 2,
                                     screen.top() + (screen.height() - centred->height()) / 2));
}

} // namespace
} // namespace orbipix
