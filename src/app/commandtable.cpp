#include "app/commandtable.h"

namespace orbipix {

void TCommandTable::SetHandler(TViewerCommand command, THandler handler) {
    if (handler)
        handlers_[command] = std::move(handler);
    else
        handlers_.erase(command);
}

bool TCommandTable::IsAvailable(TViewerCommand command) const {
    return handlers_.count(command) != 0;
}

bool TCommandTable::Run(TViewerCommand command) const {
    const auto found = handlers_.find(command);
    if (found == handlers_.end())
        return false;
    // A copy: the handler may replace itself while it runs.
    const THandler handler = found->second;
    handler();
    return true;
}

} // namespace orbipix
