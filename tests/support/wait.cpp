#include "tests/support/wait.h"

#include <thread>

namespace quorvane::test {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                const std::function<void()>& pump) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pump) {
            pump();
        }
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (pump) {
        pump();
    }
    return done();
}

}  // namespace quorvane::test
