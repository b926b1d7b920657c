/*
 * Turns a 16-bit shortcut value into menu text. WideShortCutToText passes the low byte to KeyName,
 * which tries its fixed names, then the ranges of digits, letters, number pad and function keys,
 * and leaves the rest to LayoutKeyName. A code unknown to both comes back as an empty name, which
 * makes the whole text empty.
 */
#include "common/shortcuttext.h"

namespace orbipix {
namespace {

// Names of the keys the system's keyboard layout names (the US layout's names), for the codes
// the fixed table leaves out.
QString LayoutKeyName(int code) {
    switch (code) {
    case 3:
        return QStringLiteral("Break");
    case 12:
        return QStringLiteral("Num 5");
    case 16:
        return QStringLiteral("Shift");
    case 17:
        return QStringLiteral("Ctrl");
    case 18:
        return QStringLiteral("Alt");
    case 19:
        return QStringLiteral("Pause");
    case 20:
        return QStringLiteral("Caps Lock");
    case 106:
        return QStringLiteral("Num *");
    case 110:
        return QStringLiteral("Num Del");
    case 111:
        return QStringLiteral("Num /");
    case 144:
        return QStringLiteral("Num Lock");
    case 145:
        return QStringLiteral("Scroll Lock");
    case 186:
        return QStringLiteral(";");
    case 187:
        return QStringLiteral("=");
    case 188:
        return QStringLiteral(",");
    case 189:
        return QStringLiteral("-");
    case 190:
        return QStringLiteral(".");
    case 191:
        return QStringLiteral("/");
    case 192:
        return QStringLiteral("`");
    case 219:
        return QStringLiteral("[");
    case 220:
        return QStringLiteral("\\");
    case 221:
        return QStringLiteral("]");
    case 222:
        return QStringLiteral("'");
    default:
        return {};
    }
}

QString KeyName(int code) {
    switch (code) {
    case 8:
        return QStringLiteral("BkSp");
    case 9:
        return QStringLiteral("Tab");
    case 13:
        return QStringLiteral("Enter");
    case 27:
        return QStringLiteral("Esc");
    case 32:
        return QStringLiteral("Space");
    case 33:
        return QStringLiteral("PgUp");
    case 34:
        return QStringLiteral("PgDn");
    case 35:
        return QStringLiteral("End");
    case 36:
        return QStringLiteral("Home");
    case 37:
        return QStringLiteral("Left Arrow");
    case 38:
        return QStringLiteral("Up");
    case 39:
        return QStringLiteral("Right Arrow");
    case 40:
        return QStringLiteral("Down");
    case 44:
        return QStringLiteral("PrtSc");
    case 45:
        return QStringLiteral("Ins");
    case 46:
        return QStringLiteral("Del");
    case 107:
        return QStringLiteral("+");
    case 109:
        // The trailing space is part of the name, so this key differs from code 189, which gives a
        // bare "-".
        return QStringLiteral("- ");
    default:
        break;
    }
    // These codes equal their characters: 65 is "A". Lower-case characters do not work as codes:
    // 97 falls in the next range and gives "1".
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90))
        return QString(QChar(code));
    // Number pad digits read like those of the main row: 101 gives '0' + 5, which is "5".
    if (code >= 96 && code <= 105)
        return QString(QChar('0' + code - 96));
    // 112 gives "F1" and 135 gives "F24".
    if (code >= 112 && code <= 135)
        return QStringLiteral("F") + QString::number(code - 111);
    return LayoutKeyName(code);
}

} // namespace

QString WideShortCutToText(uint16_t shortcut) {
    const int code = shortcut & 0xFF;
    const QString name = KeyName(code);
    // Leaving before the prefixes are added avoids a text such as "Ctrl+" without a key.
    if (name.isEmpty())
        return {};
    QString text;
    // The order of the prefixes is fixed by these tests: 0x6041 gives "Ctrl+Shift+A".
    if (shortcut & kShortcutCtrl)
        text += QStringLiteral("Ctrl+");
    if (shortcut & kShortcutAlt)
        text += QStringLiteral("Alt+");
    if (shortcut & kShortcutShift)
        text += QStringLiteral("Shift+");
    text += name;
    // No prefix contains a backquote, so just the key's name changes: 0x40C0 gives "Ctrl+~".
    if (code == 192)
        text.replace(QLatin1Char('`'), QLatin1Char('~'));
    return text;
}

} // namespace orbipix
