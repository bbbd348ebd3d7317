#pragma once
// Waiting in the window's tests, with the Qt event loop running in between. Header only: the
// kit itself does not link Qt; the tests that include this do.

#include <QApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/wait.h"

namespace quorvane::test {

// wait_until with the UI thread's events processed before each look.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait_until(done, timeout, [] { QApplication::processEvents(); });
}

// Runs the UI thread's events for `time`, for the tests that must show what happens (or that
// nothing more happens) over a stretch of time rather than wait for one condition.
inline void pump_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace quorvane::test
