#pragma once
// Waiting in the window's tests, with the Qt event loop running in between. Header only: the
// kit itself does not link Qt; the tests that include this do.

#include <QApplication>
#include <chrono>
#include <functional>

#include "tests/support/wait.h"

namespace quorvane::test {

// wait_until with the UI thread's events processed before each look.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait_until(done, timeout, [] { QApplication::processEvents(); });
}

}  // namespace quorvane::test
