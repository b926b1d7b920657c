/*
 * Turns the words typed in an editable size box into a usable font size. The box's text is the
 * only state: correcting rewrites it, while reading and stepping parse it afresh and leave it
 * alone. Keys are only sorted into kinds here, and the caller acts on the answer.
 */
#include "drawing/boardui/textsizebox.h"

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace orbipix {

namespace {

constexpr int32_t kSizeItems[] = {8,  9,  10, 11, 12, 14, 16, 18,  20,  22,
                                  24, 26, 28, 32, 36, 48, 72, 100, 150, 200};

} // namespace

QComboBox* NewTextSizeBox() {
    auto* box = new QComboBox;
    box->setEditable(true);
    for (int32_t size : kSizeItems)
        box->addItem(QString::number(size));
    return box;
}

void CorrectTextSizeBox(QComboBox& box) {
    const QString text = box.currentText().trimmed();
    bool ok = false;
    const int32_t n = text.toInt(&ok);
    // Empty text passes, so the user can clear the box before typing. Rewriting the text emits
    // currentTextChanged again, so a handler connected to it needs a guard.
    if (!text.isEmpty() && (!ok || n == 0)) {
        box.setCurrentText(QString());
    } else if (ok && (n > 200 || n < 0)) {
        box.setCurrentText(QStringLiteral("16"));
        if (QLineEdit* edit = box.lineEdit())
            edit->selectAll();
    }
}

int32_t TextSizeOfBox(const QComboBox& box) {
    bool ok = false;
    const int32_t n = box.currentText().trimmed().toInt(&ok);
    return std::clamp(ok ? n : 16, 1, 200);
}

int32_t SteppedTextSize(const QComboBox& box, bool up) {
    bool ok = false;
    int32_t n = box.currentText().trimmed().toInt(&ok);
    // From an empty box a step up gives 13 and a step down 11.
    if (!ok)
        n = 12;
    return up ? std::min(200, n + 1) : std::max(1, n - 1);
}

TSizeBoxKey SizeBoxKey(const QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out here.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        return skEnter;
    if (enter || event->key() == Qt::Key_Escape)
        return skBoard;
    // Shortcuts such as Ctrl+A must reach the box, so they pass before the letter test.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
        return skTyped;
    const QString text = event->text();
    const bool letter =
        text.size() == 1 && ((text[0] >= QLatin1Char('a') && text[0] <= QLatin1Char('z')) ||
                             (text[0] >= QLatin1Char('A') && text[0] <= QLatin1Char('Z')));
    return letter ? skRefused : skTyped;
}

void PassKeyToBoard(QWidget* board, QKeyEvent* event) {
    QCoreApplication::sendEvent(board, event);
    event->accept();
}

} // namespace orbipix
