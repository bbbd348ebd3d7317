#include "tests/support/line_capture.h"

#include <algorithm>

namespace quorvane::test {

LineCapture::LineCapture() {
    previous_ = motion::set_line_sink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LineCapture::~LineCapture() {
    motion::set_line_sink(std::move(previous_));
}

std::vector<std::string> LineCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LineCapture::has(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

std::vector<std::string> LineCapture::vector_lines() const {
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
        if (is_vector_line(line)) {
            found.push_back(line);
        }
    }
    return found;
}

bool is_vector_line(const std::string& line) {
    return !line.empty() && line.front() == '[';
}

}  // namespace quorvane::test
