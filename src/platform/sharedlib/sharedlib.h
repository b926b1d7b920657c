// A shared library bound at run time together with the table of calls taken from it. The calls
// stay valid while the TSharedLibrary that filled them is open; moving it keeps them valid.
// Not thread-safe: whoever owns one guards it.
#pragma once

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

} // namespace orbipix
