/*
 * Binds shared libraries at run time through dlopen and dlsym. Open tries file names in order and
 * fills the caller's slots; the object it returns owns the handle until Close, destruction or
 * KeepLoaded ends that. LoadForProcess lets go of the handle once the table is complete, so the
 * pointers outlive its local object. ModuleCandidates only builds paths, in the order Open is to
 * try them.
 */
#include "platform/sharedlib/sharedlib.h"

#include <utility>

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

namespace orbipix {

TSharedLibrary::~TSharedLibrary() {
    Close();
}

TSharedLibrary::TSharedLibrary(TSharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

TSharedLibrary& TSharedLibrary::operator=(TSharedLibrary&& other) noexcept {
    if (this != &other) {
        // The library held so far is unloaded before the new handle is taken; without the self
        // test, a self-move would close the handle it should keep.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void TSharedLibrary::Close() {
    if (handle_ != nullptr)
        dlclose(handle_);
    handle_ = nullptr;
}

TSharedLibrary TSharedLibrary::Open(const QStringList& fileNames,
                                    const std::vector<TSymbolSlot>& calls, QString& problem) {
    for (const TSymbolSlot& slot : calls)
        slot.Fill(nullptr);
    TSharedLibrary library;
    QString fileName;
    QStringList failures;
    for (const QString& name : fileNames) {
        // RTLD_NOW makes a library with unresolved functions fail here, where the next name can
        // still be tried, rather than at a later call.
        library.handle_ = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (library.handle_ != nullptr) {
            fileName = name;
            break;
        }
        // Read before the next dlopen, which could replace the message.
        const char* why = dlerror();
        failures << (why != nullptr ? QString::fromLocal8Bit(why) : name);
    }
    if (!library.IsOpen()) {
        problem = fileNames.isEmpty() ? QStringLiteral("No library was named")
                                      : failures.join(QStringLiteral("; "));
        return library;
    }
    QStringList missing;
    for (const TSymbolSlot& slot : calls) {
        void* symbol = dlsym(library.handle_, slot.Name());
        if (symbol == nullptr)
            missing << QString::fromLatin1(slot.Name());
        slot.Fill(symbol);
    }
    if (!missing.isEmpty()) {
        // A partial table is never handed out: the caller sees either every call or none.
        for (const TSymbolSlot& slot : calls)
            slot.Fill(nullptr);
        library.Close();
        problem = fileName + QStringLiteral(" lacks ") + missing.join(QStringLiteral(", "));
        return library;
    }
    problem.clear();
    return library;
}

QStringList ModuleCandidates(const QString& fileName, const QString& builtFolder) {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QStringList candidates;
    // For /opt/a/bin/app this gives /opt/a/lib/orbipix/ plus the file name; cleanPath folds the
    // "..", so the duplicate test below compares like with like.
    if (!exe.isEmpty())
        candidates << QDir::cleanPath(QFileInfo(exe).absolutePath() +
                                      QStringLiteral("/../lib/orbipix/") + fileName);
    const QString built = QDir::cleanPath(builtFolder + QLatin1Char('/') + fileName);
    if (!candidates.contains(built))
        candidates << built;
    return candidates;
}

bool LoadForProcess(const QStringList& fileNames, const std::vector<TSymbolSlot>& calls,
                    QString& problem) {
    TSharedLibrary library = TSharedLibrary::Open(fileNames, calls, problem);
    if (!library.IsOpen())
        return false;
    // Otherwise the destructor would unload the library on return and leave the filled pointers
    // dangling.
    library.KeepLoaded();
    return true;
}

} // namespace orbipix
