#include "app/archivepanelsetup.h"

#include <QAction>
#include <QLayout>
#include <QSplitter>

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
    if (auto* item = form.findChild<QAction*>(QStringLiteral("MenuShowZipList")))
        QObject::connect(item, &QAction::triggered, panel, [panel] { panel->ToggleShown(); });
    return panel;
}

} // namespace orbipix
