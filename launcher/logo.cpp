#include "launcher/logo.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <system_error>

#include "motion/resources.h"

namespace quorvane::launcher {

std::filesystem::path logo_base_dir() {
    if (auto packaged = motion::packaged_resource_dir()) {
        return *packaged;
    }
    return motion::program_path().parent_path();
}

LoadedLogo load_logo(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw std::runtime_error("No such file: '" + motion::path_to_utf8(path) + "'");
    }
    cv::Mat source = cv::imread(motion::path_to_utf8(path), cv::IMREAD_UNCHANGED);
    if (source.empty()) {
        throw std::runtime_error("cannot read '" + motion::path_to_utf8(path) + "' as an image");
    }
    if (source.depth() != CV_8U) {
        source.convertTo(source, CV_8U, source.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
    }
    if (source.channels() == 1) {
        cv::cvtColor(source, source, cv::COLOR_GRAY2BGR);
    }
    LoadedLogo logo;
    cv::resize(source, logo.image, cv::Size(kLogoSize, kLogoSize), 0, 0, cv::INTER_LANCZOS4);
    cv::Mat rgb;
    QImage::Format format = QImage::Format_RGB888;
    if (logo.image.channels() == 4) {
        cv::cvtColor(logo.image, rgb, cv::COLOR_BGRA2RGBA);
        format = QImage::Format_RGBA8888;
    } else {
        cv::cvtColor(logo.image, rgb, cv::COLOR_BGR2RGB);
    }
    logo.display =
        QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), format).copy();
    if (logo.display.isNull()) {
        throw std::runtime_error("cannot make a displayable image of the logo");
    }
    return logo;
}

}  // namespace quorvane::launcher
