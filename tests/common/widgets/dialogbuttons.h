// Reading a message form's buttons in the tests of the message dialogs.
#pragma once

#include <algorithm>

#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace orbipix::test {

// The object names of the form's buttons from left to right.
inline QStringList ButtonsLeftToRight(const QWidget& form) {
    QList<QPushButton*> buttons = form.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList names;
    for (QPushButton* b : buttons)
        names << b->objectName();
    return names;
}

// A button's object name, "none" for no button.
inline QString NameOf(const QPushButton* b) {
    return b ? b->objectName() : QStringLiteral("none");
}

} // namespace orbipix::test
