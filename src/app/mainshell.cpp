/*
 * Builds the main window's menus and toolbar, then links the window, the viewer and the
 * application's events. The constructor creates the parts; AttachViewer later installs command
 * handlers and connects the viewer's signals, which refresh the zoom box, the number box and the
 * button states. eventFilter, installed on the whole application, turns key presses into
 * FormKeyDown calls, toolbar resizes into ControlPanelResize and toolbar tooltips into the
 * program's hint window. The destructor removes that filter before it restores the bright skin.
 */
#include "app/mainshell.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"

namespace orbipix {
namespace {

// How long a hint stays up when the pointer rests.
constexpr int kHintMilliseconds = 5000;

} // namespace

TMainShell::TMainShell(TMForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("MainShell"));
    hint_ = new TXPHintWindow(&form_);
    BuildMenuBar();
    BuildPopupMenu();
    BuildToolbar();
    ApplyThemeColors(form_.Settings()->Dark1Skin());
    // Installed last, so that application-wide events arrive once the menus, the toolbar and the
    // hint window exist.
    qApp->installEventFilter(this);
}

TMainShell::~TMainShell() {
    qApp->removeEventFilter(this);
    RestoreBrightSkin();
}

// Null just clears the pointer. viewer_ is a QPointer that empties itself when the viewer is
// destroyed, so the undo and redo handlers test it at each call instead of keeping the raw
// pointer.
void TMainShell::AttachViewer(TFImageViewer* viewer) {
    viewer_ = viewer;
    if (!viewer)
        return;
    ApplySkinScrollBars();
    TCommandTable& commands = form_.Commands();
    commands.SetHandler(TViewerCommand::PopupMenu, [this] { PopupAt(QCursor::pos()); });
    commands.SetHandler(TViewerCommand::Undo, [this] {
        if (viewer_)
            viewer_->UndoLastEdit();
    });
    commands.SetHandler(TViewerCommand::Redo, [this] {
        if (viewer_)
            viewer_->RedoLastEdit();
    });
    connect(viewer, &TFImageViewer::ZoomTextChanged, this, [this] { UpdateZoomBox(); });
    connect(viewer, &TFImageViewer::StatusChanged, this, [this] {
        UpdateFileIdBox();
        UpdateToolbarState();
    });
    connect(viewer, &TFImageViewer::ImageShown, this, [this] {
        UpdateFileIdBox();
        UpdateZoomBox();
        UpdateToolbarState();
    });
    // The keyboard's context-menu request on the view (Qt sends one for the menu key).
    viewer->Imago()->installEventFilter(this);
    viewer->Imago()->viewport()->installEventFilter(this);
    // Signals sent before the connections above were made are lost, so the present state is read
    // once here.
    UpdateToolbarState();
    UpdateFileIdBox();
    UpdateZoomBox();
}

bool TMainShell::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Key preview: the main window's own keys, seen once, from the widget with the focus.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &form_ || QApplication::activePopupWidget())
            return false;
        // Qt offers an unused key press to the parent widgets in turn, and the application filter
        // sees each of those deliveries. Taking the focus widget's alone keeps one press from
        // running FormKeyDown several times.
        if (QApplication::focusWidget() && widget != QApplication::focusWidget())
            return false;
        auto* e = static_cast<QKeyEvent*>(event);
        if (!form_.IsReady)
            return false;
        return FormKeyDown(e->key(), e->modifiers());
    }
    case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(event);
        if (viewer_ && e->reason() == QContextMenuEvent::Keyboard &&
            (watched == viewer_->Imago() || watched == viewer_->Imago()->viewport())) {
            FormKeyDown(Qt::Key_Menu, Qt::NoModifier);
            return true;
        }
        return false;
    }
    case QEvent::Resize:
        // A filter sees the event before the toolbar does. The zero timer puts the work off until
        // the event loop runs again, when the toolbar has handled its new size.
        if (watched == toolbar_)
            QTimer::singleShot(0, this, [this] { ControlPanelResize(); });
        return false;
    case QEvent::ToolTip: {
        // The toolbar's hints come in the program's own hint window.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !toolbar_ || !toolbar_->isAncestorOf(widget))
            return false;
        auto* e = static_cast<QHelpEvent*>(event);
        QString text = widget->toolTip();
        if (text.isEmpty())
            if (QAction* a = toolbar_->actionAt(toolbar_->mapFromGlobal(e->globalPos())))
                text = a->toolTip();
        if (text.isEmpty())
            return false;
        hint_->ActivateHint(QRect(e->globalPos() + QPoint(0, 20), QSize()), text);
        QTimer::singleShot(kHintMilliseconds, hint_, [h = hint_] { h->hide(); });
        return true;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
        if (hint_ && hint_->isVisible() && toolbar_ &&
            (watched == toolbar_ || toolbar_->isAncestorOf(qobject_cast<QWidget*>(watched))))
            hint_->hide();
        return false;
    default:
        return false;
    }
}

} // namespace orbipix
