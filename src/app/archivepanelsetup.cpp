/*
 * Puts the archive panel and the viewer side by side in a splitter that takes over the viewer's
 * place in the client panel's layout, then ties the panel to the settings, the form's closing and
 * the menu item. The theme function finds the panel again among the form's children, so its
 * callers need no pointer to it.
 */
#include "app/archivepanelsetup.h"

#include <QAction>
#include <QLayout>
#include <QSplitter>

#include "app/mainshell.h"
#include "app/mform.h"
#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "viewer/archivepanel/archivepanel.h"
#include "viewer/imageviewer.h"

namespace orbipix {

TArchivePanel* SetupArchivePanel(TMForm& form, TFImageViewer& frame) {
    QWidget* client = form.ClientPanel();
    if (!client || !client->layout() || frame.parentWidget() != client)
        return nullptr;
    auto* split = new QSplitter(Qt::Horizontal, client);
    split->setObjectName(QStringLiteral("Splitter1"));
    split->setHandleWidth(4);
    split->setChildrenCollapsible(false);
    auto* panel = new TArchivePanel(frame, form, split);
    panel->setMinimumWidth(ScaleByDPI(100));
    // replaceWidget hands back the viewer's old layout item, which the caller owns, hence the
    // delete. It has to run before addWidget moves the viewer into the splitter, while the layout
    // still holds it.
    delete client->layout()->replaceWidget(&frame, split);
    split->addWidget(panel);
    split->addWidget(&frame);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->show();
    QObject::connect(split, &QSplitter::splitterMoved, panel, [&form, panel] {
        if (TProgramSettings* s = form.Settings())
            s->SetZipWidth(panel->width());
    });
    QObject::connect(&form, &TMForm::ClosingStarted, panel, [panel] { panel->StopThumbnails(); });
    if (const TProgramSettings* s = form.Settings())
        ApplyArchivePanelTheme(form, s->Dark1Skin());
    if (form.Shell())
        form.Shell()->ApplySkinScrollBars();
    if (auto* item = form.findChild<QAction*>(QStringLiteral("MenuShowZipList")))
        QObject::connect(item, &QAction::triggered, panel, [panel] { panel->ToggleShown(); });
    return panel;
}

void ApplyArchivePanelTheme(TMForm& form, int32_t theme) {
    auto* panel = form.findChild<TArchivePanel*>();
    if (!panel)
        return;
    const int32_t index = NormalizedTheme(theme);
    const TThemeColors c = ThemeColorsFor(index);
    TArchivePanelTheme t;
    // Gray counts as dark too: the gray theme sets both flags, the bright one neither.
    t.Dark = index != kThemeBright;
    t.Gray = index == kThemeGray;
    t.Window = c.Window;
    t.Text = c.Text;
    t.Panel = c.Panel;
    t.ListText = c.ListText;
    panel->ApplyTheme(t);
}

} // namespace orbipix
