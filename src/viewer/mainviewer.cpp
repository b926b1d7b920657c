/*
 * Keeps two process-wide callbacks in function-local statics, built on first use; a setter
 * replaces the stored one, and a getter called before it returns an empty function that must not
 * be invoked.
 */
#include "viewer/mainviewer.h"

namespace orbipix {
namespace {

TMainViewerFactory& Factory() {
    static TMainViewerFactory factory;
    return factory;
}

TStartupPrefetch& Prefetch() {
    static TStartupPrefetch prefetch;
    return prefetch;
}

} // namespace

void SetStartupPrefetch(TStartupPrefetch prefetch) {
    Prefetch() = std::move(prefetch);
}

const TStartupPrefetch& StartupPrefetch() {
    return Prefetch();
}

void SetMainViewerFactory(TMainViewerFactory factory) {
    Factory() = std::move(factory);
}

const TMainViewerFactory& MainViewerFactory() {
    return Factory();
}

} // namespace orbipix
