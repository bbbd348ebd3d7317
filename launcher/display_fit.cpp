#include "launcher/display_fit.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace quorvane::launcher {

namespace {

int truncate_to_int(double v) {
    if (!(v > 0)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    return static_cast<int>(v);
}

}  // namespace

FitSize fit_to_area(int area_width, int area_height, int frame_width, int frame_height) {
    if (frame_width <= 0 || frame_height <= 0 || area_width <= 0 || area_height <= 0) {
        return {};
    }
    const double area_ratio = static_cast<double>(area_width) / area_height;
    const double frame_ratio = static_cast<double>(frame_width) / frame_height;
    if (area_ratio > frame_ratio) {
        return {truncate_to_int(area_height * frame_ratio), area_height};
    }
    return {area_width, truncate_to_int(area_width / frame_ratio)};
}

std::string format_device_real(double value) {
    // Plain decimal notation, never an exponent: the shortest digits that read back to the same
    // value, with ".0" added when they have no fraction. DBL_MAX takes 309 digits.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, res.ec == std::errc{} ? res.ptr : buf);
    if (std::isfinite(value) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

PreviewDiagnostics preview_diagnostics(double cam_width, double cam_height, int label_width,
                                       int label_height, int frame_width, int frame_height,
                                       FitSize fitted) {
    auto pair = [](std::string_view prefix, const std::string& a, const std::string& b) {
        std::string line(prefix);
        line += a;
        line += 'x';
        line += b;
        return line;
    };
    using std::to_string;
    return {
        pair("摄像头分辨率: ", format_device_real(cam_width), format_device_real(cam_height)),
        pair("显示标签大小: ", to_string(label_width), to_string(label_height)),
        pair("当前帧大小: ", to_string(frame_width), to_string(frame_height)),
        pair("缩放后大小: ", to_string(fitted.width), to_string(fitted.height)),
    };
}

}  // namespace quorvane::launcher
