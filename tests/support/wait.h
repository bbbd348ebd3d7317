#pragma once
// Waiting in tests: for a condition that another thread or the event loop makes true.

#include <chrono>
#include <functional>

namespace quorvane::test {

// Polls `done` until it holds or `timeout` passes, calling `pump` (event processing, when given)
// before each look. True when `done` held; the last look comes after the deadline.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10),
                const std::function<void()>& pump = {});

}  // namespace quorvane::test
