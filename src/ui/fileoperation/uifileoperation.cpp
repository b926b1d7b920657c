/*
 * Carries out deletes, copies, moves and renames through the shell layer, reducing its results to
 * plain success values. DeleteToRecycleBin is the centre: it combines the mode, the Shift key and
 * possibly a question of its own into shell flags. That question is a hand-laid dialog sized to
 * its text. The Shift and question callbacks can be replaced at run time and sit in one shared
 * slot behind a mutex.
 */
#include "ui/fileoperation/uifileoperation.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "common/dpiscale.h"
#include "common/texthelpers.h"
#include "common/widefiles.h"
#include "common/widgets/longtextlabel.h"

namespace orbipix {
namespace {

// The question's text wraps beyond this width.
constexpr int kMaxTextWidth = 700;

std::mutex& PromptsMutex() {
    static std::mutex m;
    return m;
}

TRecycleBinPrompts& InstalledPrompts() {
    static TRecycleBinPrompts prompts;
    return prompts;
}

// exists follows links and is false for a link whose target is missing; the second test still
// finds the link itself.
bool PathExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

bool CanUseFileOperation() {
    return true;
}

bool ShellDeleteItem(QWidget* ownerWindow, const QString& path, uint32_t flags) {
    return ShellDelete(ownerWindow, path, flags).Done;
}

bool ShellCopyMoveItem(QWidget* ownerWindow, const QString& sourcePath,
                       const QString& destinationFolder, int kind, uint32_t flags) {
    return (kind == 1 ? ShellMove : ShellCopy)(ownerWindow, sourcePath, destinationFolder, flags)
        .Done;
}

// An unknown function runs nothing and reports the values of a default TShellResult. Renaming
// takes no flags, so those passed in have no effect there.
bool ShellFileOperation(QWidget* ownerWindow, const QString& from, const QString& to, int function,
                        uint32_t flags, bool& aborted) {
    TShellResult r;
    switch (function) {
    case FO_MOVE:
        r = ShellMove(ownerWindow, from, to, flags);
        break;
    case FO_COPY:
        r = ShellCopy(ownerWindow, from, to, flags);
        break;
    case FO_DELETE:
        r = ShellDelete(ownerWindow, from, flags);
        break;
    case FO_RENAME:
        r = ShellRename(ownerWindow, from, to);
        break;
    default:
        break;
    }
    aborted = r.Aborted;
    return r.Done;
}

// The caller can hand the returned prompts back later to restore the earlier state.
TRecycleBinPrompts SetRecycleBinPrompts(TRecycleBinPrompts prompts) {
    std::lock_guard lock(PromptsMutex());
    std::swap(prompts, InstalledPrompts());
    return prompts;
}

// Mode 0 without Shift asks the program's question, then deletes with undo; with Shift it leaves
// both undo and the no-confirmation flag out. Mode 1 suppresses the shell's confirmation, and
// Shift there drops undo. Mode 2 sets neither flag, and mode 3 suppresses confirmation without
// undo; Shift changes nothing in these two.
bool DeleteToRecycleBin(QWidget* ownerWindow, const QString& path, int mode) {
    TRecycleBinPrompts prompts;
    {
        // Copied so that the lock is released before a prompt runs. A prompt may show a modal
        // dialog, and one that called SetRecycleBinPrompts with the lock still held would
        // deadlock.
        std::lock_guard lock(PromptsMutex());
        prompts = InstalledPrompts();
    }
    if (mode < 0 || mode > 3)
        mode = 0;
    // Shift is sampled once, before the question appears, so letting go of it while the dialog is
    // open does not change the kind of delete.
    const bool shift = prompts.ShiftKeyDown
                           ? prompts.ShiftKeyDown()
                           : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    bool answeredYes = false;
    if (mode == 0 && !shift) {
        const bool yes = prompts.Confirm ? prompts.Confirm(ownerWindow, path)
                                         : ConfirmSendToRecycleBin(ownerWindow, path);
        if (!yes)
            return false;
        answeredYes = true;
    }
    uint32_t flags = 0;
    if (mode == 0 || mode == 2)
        flags = mode == 0 && !shift ? FOF_ALLOWUNDO : 0;
    else if (mode == 1)
        flags = shift ? FOF_NOCONFIRMATION : FOF_ALLOWUNDO | FOF_NOCONFIRMATION;
    else
        flags = FOF_NOCONFIRMATION;
    flags |= FOF_SILENT;
    // The user has already said yes to the program's question, so the shell must not ask a second
    // time.
    if (answeredYes || mode == 1 || mode == 3)
        flags |= FOF_NOCONFIRMATION;
    // A delete the shell reports as failed still counts when the file is gone.
    return ShellDeleteItem(ownerWindow, path, flags) || !PathExists(path);
}

bool ShellCopyOrMove(QWidget* ownerWindow, bool move, const QString& sourcePath,
                     const QString& destinationFolder) {
    // FOF_NOCONFIRMATION is left out on purpose here: with it the shell's question about an
    // existing file would be suppressed.
    return ShellCopyMoveItem(ownerWindow, sourcePath, destinationFolder, move ? 1 : 2, FOF_SILENT);
}

TRecycleBinQuestion::TRecycleBinQuestion(QWidget* ownerWindow, const QString& path)
    : QDialog(ownerWindow) {
    setWindowTitle(QStringLiteral("Delete File"));
    setFont(ownerWindow ? ownerWindow->font() : QApplication::font());
    // Without a screen the layout falls back to 96 DPI. The positions and sizes below are given
    // for 96 DPI and go through this scaling.
    const int dpi = screen() ? static_cast<int>(std::lround(screen()->logicalDotsPerInch())) : 96;
    const auto s = [dpi](int v) { return ScaleValueForDpi(v, dpi); };

    auto* picture = new QLabel(this);
    picture->setGeometry(s(20), s(15), s(40), s(60));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QIcon bin = QIcon::fromTheme(QStringLiteral("user-trash-full"),
                                       style()->standardIcon(QStyle::SP_TrashIcon));
    picture->setPixmap(bin.pixmap(s(32), s(32)));

    // The trailing separator goes first, so that a folder's path still ends in a name to show.
    const QString text = FillMessagePlaceholdersW(
        QStringLiteral("Are you sure you want to send \"%1%\" to the Trash?"),
        ExtractNameW(RemoveTrailingBackslash(path)));
    int w = QFontMetrics(font()).horizontalAdvance(text);
    int extra = 0;
    QWidget* label = nullptr;
    // Zero means one line is enough. A text 900 pixels wide at 96 DPI is wrapped at 700; if that
    // takes a height of 48, extra becomes 28, the buttons move from 60 down to 88 and the window
    // grows from 102 to 130.
    const int h = w > s(kMaxTextWidth) ? WrappedTextHeight(text, font(), s(kMaxTextWidth)) : 0;
    if (h > 0) {
        w = s(kMaxTextWidth);
        extra = std::max(0, h - s(20));
        label = new TTntLongTextLabel(text, this);
        label->setGeometry(s(65), s(20), w, h);
    } else {
        auto* plain = new QLabel(text, this);
        // Otherwise QLabel could take a file name containing tags for rich text and render it.
        plain->setTextFormat(Qt::PlainText);
        plain->setGeometry(s(65), s(20), w + s(5), s(20));
        label = plain;
    }
    label->setObjectName(QStringLiteral("Text"));

    // The 90 covers the text's left offset of 65 and a right margin of 25; the minimum of 280
    // leaves room for both buttons under a short name.
    const int width = std::max(s(280), s(90) + w);
    auto* yes = new QPushButton(QStringLiteral("&Yes"), this);
    yes->setObjectName(QStringLiteral("Yes"));
    yes->setGeometry(width - s(210), s(60) + extra, s(90), s(25));
    auto* no = new QPushButton(QStringLiteral("&No"), this);
    no->setObjectName(QStringLiteral("No"));
    no->setGeometry(width - s(110), s(60) + extra, s(90), s(25));
    connect(yes, &QPushButton::clicked, this, [this] { Answer(1); });
    connect(no, &QPushButton::clicked, this, [this] { Answer(0); });
    setFixedSize(width, s(102) + extra);

    // Centred over the owner's window, a little above its middle; else on the screen.
    const QRect area = ownerWindow ? ownerWindow->window()->frameGeometry()
                       : screen()  ? screen()->availableGeometry()
                                   : QRect();
    // Skipped when there is neither an owner nor a screen. For a window of 280 by 102, the corner
    // lands 140 left of the centre and 81 above it.
    if (area.isValid())
        move(area.center() - QPoint(width / 2, (s(102) + extra) / 2 + s(30)));
}

void TRecycleBinQuestion::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Y:
        Answer(1);
        break;
    case Qt::Key_N:
    case Qt::Key_Escape:
        Answer(0);
        break;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The answer is stored before done ends the modal loop, since Confirmed reads it afterwards.
// Closing the window does not come through here, which leaves the initial 0, a no.
void TRecycleBinQuestion::Answer(int answer) {
    answer_ = answer;
    done(answer);
}

bool ConfirmSendToRecycleBin(QWidget* ownerWindow, const QString& path) {
    try {
        TRecycleBinQuestion question(ownerWindow, path);
        question.exec();
        return question.Confirmed();
    } catch (...) {
        // No question could be shown: false keeps the file where it is.
        return false;
    }
}

} // namespace orbipix
