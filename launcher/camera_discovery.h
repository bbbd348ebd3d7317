#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motion/capture_device.h"

namespace quorvane::launcher {

// "Camera {index} - {width}x{height}", the reported sizes truncated to whole numbers.
std::string camera_entry_text(int index, double width, double height);

// The device index of a camera list entry: its second whitespace-separated word as a whole
// number; nullopt when there is none.
std::optional<int> camera_entry_index(std::string_view entry);

// Probes capture devices 0, 1, 2, ... opened with `open_camera` until the first index whose
// device yields no frame. Returns one entry per device in index order and calls `on_entry`
// with each as it is found. Every probed device is released before the next one is opened.
std::vector<std::string> discover_cameras(
    const motion::CaptureOpener& open_camera,
    const std::function<void(const std::string& entry)>& on_entry = {});

}  // namespace quorvane::launcher
