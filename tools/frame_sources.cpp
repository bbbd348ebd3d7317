#include "frame_sources.h"

#include <algorithm>
#include <cctype>
#include <opencv2/imgcodecs.hpp>
#include <system_error>

namespace quorvane::tools {

namespace fs = std::filesystem;

bool has_image_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const kImageExtensions[] = {
        ".jpg", ".jpeg", ".jpe", ".png", ".bmp", ".dib", ".tif", ".tiff", ".webp", ".ppm",
        ".pgm", ".pbm",  ".pnm", ".pxm", ".jp2", ".sr",  ".ras", ".exr",  ".hdr",  ".pic"};
    return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                       [&ext](const char* e) { return ext == e; });
}

SourceChoice classify_source(const std::string& source) {
    SourceChoice choice;
    choice.text = source;
    const bool digits = !source.empty() && source.size() <= 9 &&
                        std::all_of(source.begin(), source.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    std::error_code ec;
    if (digits) {
        choice.kind = SourceKind::kCamera;
        choice.camera_index = std::stoi(source);
    } else if (fs::is_directory(source, ec)) {
        choice.kind = SourceKind::kFolder;
    } else if (has_image_extension(source)) {
        choice.kind = SourceKind::kImage;
    } else {
        choice.kind = SourceKind::kVideo;
    }
    return choice;
}

std::vector<fs::path> folder_images(const fs::path& folder) {
    std::vector<fs::path> images;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code file_ec;
        if (entry.is_regular_file(file_ec) && has_image_extension(entry.path())) {
            images.push_back(entry.path());
        }
    }
    std::sort(images.begin(), images.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return images;
}

ImageSequenceDevice::ImageSequenceDevice(std::vector<fs::path> images,
                                         std::function<void(const fs::path&)> on_skip)
    : images_(std::move(images)), on_skip_(std::move(on_skip)) {}

bool ImageSequenceDevice::read(cv::Mat& frame) {
    while (opened_ && next_ < images_.size()) {
        const fs::path& path = images_[next_++];
        frame = cv::imread(path.string(), cv::IMREAD_COLOR);
        if (!frame.empty()) {
            ++shown_;
            current_ = path.filename().string();
            width_ = frame.cols;
            height_ = frame.rows;
            return true;
        }
        if (on_skip_) {
            on_skip_(path);
        }
    }
    return false;
}

bool ObservedDevice::read(cv::Mat& frame) {
    const bool ok = !interrupted_.load() && inner_->read(frame) && !frame.empty();
    if (ok) {
        last_read_end_ = Clock::now();
        return true;
    }
    // A camera whose reads fail is not the end: the capture loop backs off and reopens it.
    if (!ended_ && (interrupted_.load() || inner_->at_end())) {
        ended_ = true;
        if (on_end_) {
            on_end_();
        }
    }
    return false;
}

}  // namespace quorvane::tools
