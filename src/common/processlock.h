// A lock held by one of the program's processes at a time. The settings and other shared files
// take it through this interface; the platform layer supplies the lock itself.
#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace orbipix {

class TProcessLock {
public:
    virtual ~TProcessLock() = default;
    // Takes the lock when nobody holds it; never waits.
    virtual bool TryAcquire() = 0;
    virtual void Release() = 0;
};

// Makes the lock of a name; folder: where such locks live (empty: the platform's own place).
using TProcessLockMaker =
    std::function<std::unique_ptr<TProcessLock>(const QString& name, const QString& folder)>;

} // namespace orbipix
