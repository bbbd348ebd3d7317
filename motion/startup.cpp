#include "motion/startup.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "motion/capture_device.h"
#include "motion/line_sink.h"
#include "motion/resources.h"

namespace quorvane::motion {
namespace {

namespace fs = std::filesystem;

enum class ArgKind { kIndex, kOutOfRange, kSource };

// A whole number (optional sign, digits only) is a camera index; anything else is a source.
ArgKind classify_argument(std::string_view arg, int& index) {
    std::string_view digits = arg;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return ArgKind::kSource;
    }
    if (arg.front() == '+') {
        arg.remove_prefix(1);
    }
    const auto result = std::from_chars(arg.data(), arg.data() + arg.size(), index);
    return result.ec == std::errc{} ? ArgKind::kIndex : ArgKind::kOutOfRange;
}

[[noreturn]] void fail_camera(std::string_view index_text, StartupFailureNotice notice) {
    const std::string line = "Failed to open the camera with index " + std::string(index_text);
    print_line(line);
    if (notice != nullptr) {
        notice(line, std::string(index_text));
    }
    std::exit(0);
}

}  // namespace

int run_engine_startup(int argc, char** argv, StartupFailureNotice notice) {
    // A relative video path names a file relative to where the program was started, so it is
    // resolved before the working directory changes.
    std::string source;
    int camera_index = 0;
    std::string index_text = "0";
    ArgKind kind = ArgKind::kIndex;
    if (argc > 1 && argv[1] != nullptr) {
        index_text = argv[1];
        kind = classify_argument(index_text, camera_index);
        if (kind == ArgKind::kSource) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(path_from_utf8(index_text), ec);
            // Streams (rtsp://, http://) are not files; pass them on as given.
            const bool is_url = index_text.find("://") != std::string::npos;
            source = (!ec && !is_url) ? path_to_utf8(absolute) : index_text;
            camera_index = 0;
            index_text = "0";
        }
    }

    if (auto resources = packaged_resource_dir()) {
        std::error_code ec;
        fs::current_path(*resources, ec);
    }

    std::error_code ec;
    fs::path models = fs::absolute(model_dir(), ec);
    print_line("mediapipe path: " + path_to_utf8((ec ? model_dir() : models).lexically_normal()));
    print_line("Launcher script loaded");
    print_line("Getting camera list...");

    if (kind == ArgKind::kOutOfRange) {
        fail_camera(index_text, notice);
    }
    if (!source.empty()) {
        use_video_as_camera(source);
    }
    {
        auto device = open_with(default_capture_opener(), camera_index);
        const bool opened = device->is_opened();
        device->release();  // the launcher opens the same device again later
        if (!opened) {
            fail_camera(std::to_string(camera_index), notice);
        }
    }
    for (int n = 2; n <= 9; ++n) {
        print_line("initialization done" + std::to_string(n));
    }
    return camera_index;
}

}  // namespace quorvane::motion
