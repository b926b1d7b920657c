// A shared library bound at run time together with the table of calls taken from it. The calls
// stay valid while the TSharedLibrary that filled them is open; moving it keeps them valid.
// Not thread-safe: whoever owns one guards it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include <QString>
#include <QStringList>

namespace orbipix {

// One row of a call table: the exported name and the function pointer it fills.
class TSymbolSlot {
public:
    template <typename F>
    requires std::is_function_v<F> TSymbolSlot(const char* name, F*& target)
        : name_(name), target_(&target), assign_([](void* slot, void* symbol) {
              *static_cast<F**>(slot) = reinterpret_cast<F*>(symbol);
          }) {}

    const char* Name() const { return name_; }
    void Fill(void* symbol) const { assign_(target_, symbol); }

private:
    const char* name_;
    void* target_;
    void (*assign_)(void* slot, void* symbol);
};

class TSharedLibrary {
public:
    TSharedLibrary() = default;
    ~TSharedLibrary();
    TSharedLibrary(TSharedLibrary&& other) noexcept;
    TSharedLibrary& operator=(TSharedLibrary&& other) noexcept;
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // Opens the first of fileNames that loads and fills every slot from it. When none loads,
    // or the one that does lacks a call, the result is closed, every slot is null, and problem
    // says why (the loader's message, or "<file> lacks <calls>"); otherwise problem is cleared.
    static TSharedLibrary Open(const QStringList& fileNames, const std::vector<TSymbolSlot>& calls,
                               QString& problem);

    bool IsOpen() const { return handle_ != nullptr; }
    // Unloads the library; calls filled from it must no longer be used.
    void Close();
    // Leaves the library loaded for the rest of the process (the calls filled from it stay
    // valid); this object no longer holds it.
    void KeepLoaded() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
};

// Opens the first of fileNames that loads, fills every slot, and keeps the library for the rest
// of the process; false (problem says why) when it cannot be loaded or lacks a call.
bool LoadForProcess(const QStringList& fileNames, const std::vector<TSymbolSlot>& calls,
                    QString& problem);

// Where one of the program's own modules (liborbipix_*.so) is looked for: absolute paths only,
// the module folder beside the executable's (<exe>/../lib/orbipix/), then builtFolder (the one it
// was built with); never the loader's search path or the working folder.
QStringList ModuleCandidates(const QString& fileName, const QString& builtFolder);

// Loads one of the program's own modules for the rest of the process and asks its one export
// (`entry`, returning its call table) for the table, which must carry `version` in its Version
// member so that a stale module left in a build folder is refused; nullptr (problem says why)
// when it cannot be loaded or is of another version.
template <typename TCalls>
const TCalls* LoadModuleCalls(const QString& fileName, const QString& builtFolder,
                              const char* entry, int32_t version, QString& problem) {
    const TCalls* (*get)() = nullptr;
    TSharedLibrary library =
        TSharedLibrary::Open(ModuleCandidates(fileName, builtFolder), {{entry, get}}, problem);
    if (!library.IsOpen())
        return nullptr;
    const TCalls* calls = get();
    if (calls == nullptr || calls->Version != version) {
        problem = fileName + QStringLiteral(" is of another version than the program");
        return nullptr;
    }
    library.KeepLoaded();
    return calls;
}

} // namespace orbipix

// A library of C calls bound when first used rather than when the program starts:
//   #define MY_CALLS(X) X(lib_open) X(lib_close)
//   ORBIPIX_LAZY_LIBRARY(TMyLib, MyLib, "libmy.so.1", MY_CALLS)
// declares struct TMyLib with one member per call, typed by the library's header (decltype names
// a function without referencing it, so the program does not need the library to start), and
// `const TMyLib* MyLib(QString* problem = nullptr)`: the table, loaded once for the whole process
// (thread-safe), or nullptr when the library cannot be loaded (problem says why).
#define ORBIPIX_LAZY_CALL_MEMBER(name) decltype(&::name) name = nullptr;
#define ORBIPIX_LAZY_CALL_SLOT(name) calls.emplace_back(#name, table.name);
#define ORBIPIX_LAZY_LIBRARY(Type, accessor, fileName, CALLS)                                      \
    struct Type {                                                                                  \
        CALLS(ORBIPIX_LAZY_CALL_MEMBER)                                                            \
    };                                                                                             \
    [[maybe_unused]] const Type* accessor(QString* problem = nullptr) {                            \
        static Type table;                                                                         \
        static QString why;                                                                        \
        static const bool loaded = [] {                                                            \
            std::vector<::orbipix::TSymbolSlot> calls;                                             \
            CALLS(ORBIPIX_LAZY_CALL_SLOT)                                                          \
            return ::orbipix::LoadForProcess({QStringLiteral(fileName)}, calls, why);              \
        }();                                                                                       \
        if (problem != nullptr)                                                                    \
            *problem = why;                                                                        \
        return loaded ? &table : nullptr;                                                          \
    }
