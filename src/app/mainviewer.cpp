/*
 * Stores the factory that builds the main window's viewer.
 */
#include "app/mainviewer.h"

namespace orbipix {
namespace {

TMainViewerFactory& Factory() {
    static TMainViewerFactory factory;
    return factory;
}

} // namespace

void SetMainViewerFactory(TMainViewerFactory factory) {
    Factory() = std::move(factory);
}

// Empty until one is set, so test it before calling.
const TMainViewerFactory& MainViewerFactory() {
    return Factory();
}

} // namespace orbipix
