// Runs the event loop until a condition holds, for the window tests whose work ends on a worker.
#pragma once

#include <functional>

#include <QTest>

namespace orbipix::test {

// False when the condition still fails after ms milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    return QTest::qWaitFor(done, ms);
}

} // namespace orbipix::test
