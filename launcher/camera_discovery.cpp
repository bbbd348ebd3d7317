#include "launcher/camera_discovery.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>

#include "motion/capture_device.h"

namespace quorvane::launcher {
namespace {

long long whole(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    const double t = std::trunc(value);
    if (t >= static_cast<double>(std::numeric_limits<long long>::max()) ||
        t <= static_cast<double>(std::numeric_limits<long long>::min())) {
        return 0;
    }
    return static_cast<long long>(t);
}

}  // namespace

std::string camera_entry_text(int index, double width, double height) {
    return "Camera " + std::to_string(index) + " - " + std::to_string(whole(width)) + "x" +
           std::to_string(whole(height));
}

std::optional<int> camera_entry_index(std::string_view entry) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t pos = 0;
    std::string_view words[2];
    for (int w = 0; w < 2; ++w) {
        while (pos < entry.size() && is_space(entry[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < entry.size() && !is_space(entry[pos])) {
            ++pos;
        }
        if (start == pos) {
            return std::nullopt;
        }
        words[w] = entry.substr(start, pos - start);
    }
    int index = 0;
    const char* first = words[1].data();
    const char* last = first + words[1].size();
    if (*first == '+') {
        ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, last, index);
    if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    return index;
}

std::vector<std::string> discover_cameras(
    const motion::CaptureOpener& open_camera,
    const std::function<void(const std::string& entry)>& on_entry) {
    std::vector<std::string> entries;
    for (int index = 0;; ++index) {
        auto device = motion::open_with(open_camera, index);
        cv::Mat frame;
        const bool got_frame = device->is_opened() && device->read(frame) && !frame.empty();
        if (!got_frame) {
            device->release();
            break;
        }
        std::string entry = camera_entry_text(index, device->frame_width(), device->frame_height());
        device->release();
        entries.push_back(entry);
        if (on_entry) {
            on_entry(entry);
        }
    }
    return entries;
}

}  // namespace quorvane::launcher
