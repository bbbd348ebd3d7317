#include "motion/video_file.h"

#include <memory>
#include <opencv2/videoio.hpp>
#include <string>
#include <utility>

namespace quorvane::motion {
namespace {

// A camera, or on Windows a video file, read through cv::VideoCapture.
class OpenCvReader final : public VideoReader {
  public:
    explicit OpenCvReader(cv::VideoCapture capture) : capture_(std::move(capture)) {}

    bool is_opened() const override { return capture_.isOpened(); }
    bool read(cv::Mat& frame) override { return capture_.read(frame) && !frame.empty(); }
    bool seek(long index) override {
        return capture_.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(index));
    }
    long position() const override {
        return static_cast<long>(capture_.get(cv::CAP_PROP_POS_FRAMES));
    }
    double position_ms() const override { return capture_.get(cv::CAP_PROP_POS_MSEC); }
    double fps() const override { return capture_.get(cv::CAP_PROP_FPS); }
    double frame_count() const override { return capture_.get(cv::CAP_PROP_FRAME_COUNT); }
    double width() const override { return capture_.get(cv::CAP_PROP_FRAME_WIDTH); }
    double height() const override { return capture_.get(cv::CAP_PROP_FRAME_HEIGHT); }
    void close() override { capture_.release(); }

  private:
    cv::VideoCapture capture_;
};

}  // namespace

std::unique_ptr<VideoReader> open_camera_reader(int index) {
    cv::VideoCapture capture;
    capture.open(index);
    return std::make_unique<OpenCvReader>(std::move(capture));
}

std::unique_ptr<VideoReader> open_video_file(const std::string& name) {
#ifdef _WIN32
    cv::VideoCapture capture;
    capture.open(name, cv::CAP_OPENCV_MJPEG);
    return std::make_unique<OpenCvReader>(std::move(capture));
#else
    return std::make_unique<FfmpegVideoFile>(name);
#endif
}

}  // namespace quorvane::motion
