// Who carries out each viewer command whose window lives outside the viewer frame. Keys, mouse,
// menus and toolbar all ask through this table, so a command is offered (menu item enabled)
// exactly when something carries it out, and never appears to work while doing nothing.
// User-interface thread only.
#pragma once

#include <functional>
#include <map>

#include "viewer/viewercommand.h"

namespace orbipix {

class TCommandTable {
public:
    using THandler = std::function<void()>;

    // Replaces any handler the command had; an empty handler removes it.
    void SetHandler(TViewerCommand command, THandler handler);
    bool IsAvailable(TViewerCommand command) const;
    // False when nothing carries the command out.
    bool Run(TViewerCommand command) const;

private:
    std::map<TViewerCommand, THandler> handlers_;
};

} // namespace orbipix
