#include "motion/capture_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "motion/line_sink.h"
#include "motion/video_file.h"

namespace quorvane::motion {
namespace {

// The name to give the video back end for `path`. FFmpeg reads a relative name with a colon
// before any slash ("take:2.mp4") as a protocol and the rest as its address; a name that exists
// as a file is a file, so it is handed over as "./take:2.mp4".
std::string backend_name(const std::string& path) {
#ifdef _WIN32
    return path;  // OpenCV's own reader takes every name as a file
#else
    const std::size_t colon = path.find(':');
    if (colon == std::string::npos || path.find('/') < colon) {
        return path;
    }
    std::error_code ec;
    const std::filesystem::path file(path);
    return std::filesystem::exists(file, ec) && !std::filesystem::is_directory(file, ec)
               ? "./" + path
               : path;
#endif
}

class VideoCaptureDevice final : public CaptureDevice {
  public:
    // `reopen_path`: the file or stream to open again at its end and on reopen(); empty for a
    // camera, which `camera_index` names.
    VideoCaptureDevice(std::unique_ptr<VideoReader> reader, bool loop, bool paced,
                       std::string reopen_path, std::optional<int> camera_index = std::nullopt)
        : reader_(std::move(reader)),
          loop_(loop),
          reopen_path_(std::move(reopen_path)),
          camera_index_(camera_index) {
        count_frames();
        if (paced && reader_->is_opened()) {
            const double fps = reader_->fps();
            if (fps > 0 && fps < 1000) {
                period_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(1.0 / fps));
            }
        }
    }

    bool is_opened() const override { return reader_->is_opened(); }

    bool read(cv::Mat& frame) override {
        if (!reader_->is_opened()) {
            return false;
        }
        pace();
        if (reader_->read(frame)) {
            frame_read();
            return true;
        }
        if (!reopen_path_.empty() && skip_damage(frame)) {
            frame_read();
            return true;
        }
        if (!loop_ || reopen_path_.empty()) {
            ended_ = !reopen_path_.empty();
            if (ended_ && frames_in_file_ > 0 &&
                frames_in_file_ - next_frame_ > early_end_tolerance()) {
                early_end_ = "after " + std::to_string(next_frame_) + " of its " +
                             std::to_string(frames_in_file_) + " frames";
            }
            return false;
        }
        // End of the file: start again from the first frame, as a camera never runs dry.
        if (!reader_->seek(0) || !reader_->read(frame)) {
            reader_ = open_video_file(backend_name(reopen_path_));
            count_frames();
            if (!reader_->is_opened() || !reader_->read(frame)) {
                return false;
            }
        }
        next_frame_ = 1;
        return true;
    }

    double frame_width() const override { return reader_->width(); }
    double frame_height() const override { return reader_->height(); }
    double frame_rate() const override { return reader_->fps(); }
    void release() override { reader_->close(); }
    bool at_end() const override { return ended_; }
    std::string early_end() const override { return ended_ ? early_end_ : std::string(); }
    std::optional<std::int64_t> frame_time_us() const override {
        if (loop_ || reopen_path_.empty() || last_stamp_us_ < 0) {
            return std::nullopt;  // a camera, or a video that stands in for one
        }
        return last_stamp_us_;
    }
    bool reopen() override {
        reader_->close();
        if (!reopen_path_.empty()) {
            reader_ = open_video_file(backend_name(reopen_path_));
        } else if (camera_index_) {
            reader_ = open_camera_reader(*camera_index_);
        }
        ended_ = false;
        early_end_.clear();
        next_ = {};
        last_stamp_us_ = -1;
        next_frame_ = 0;
        count_frames();
        return reader_->is_opened();
    }

  private:
    // The frames the container announces, for a file; 0 when it gives no count.
    void count_frames() {
        const double count =
            reader_->is_opened() && !reopen_path_.empty() ? reader_->frame_count() : 0;
        frames_in_file_ =
            std::isfinite(count) && count > 0 && count < 1e9 ? static_cast<long>(count) : 0;
    }
    // Some containers give an estimate (duration times rate): a file that ends this close to
    // the announced count has ended whole.
    long early_end_tolerance() const { return std::max(2L, frames_in_file_ / 100); }

    void frame_read() {
        const long position = reader_->position();
        next_frame_ = position > next_frame_ ? position : next_frame_ + 1;
        stamp_frame();
    }

    // Frame `index` of the file, by a seek; false when it cannot be decoded.
    bool read_at(long index, cv::Mat& frame) {
        try {
            return reader_->seek(index) && reader_->read(frame);
        } catch (const cv::Exception&) {
            return false;
        }
    }

    // After a failed read short of the file's announced end: the first frame after the damage
    // that decodes, found by seeking ever further ahead and then back to the first one that
    // decodes. False, with the device where it was, when none does.
    bool skip_damage(cv::Mat& frame) {
        const long first_lost = next_frame_;
        if (frames_in_file_ <= 0 || first_lost >= frames_in_file_ - 1) {
            return false;
        }
        long bad = first_lost;  // frames before `good` that did not decode
        long good = -1;
        for (long step = 1; good < 0; step *= 2) {
            const long at = std::min(first_lost + step, frames_in_file_ - 1);
            if (read_at(at, frame)) {
                good = at;
            } else if (at == frames_in_file_ - 1) {
                break;
            } else {
                bad = at;
            }
        }
        if (good < 0) {
            return false;
        }
        while (good - bad > 1) {
            const long mid = bad + (good - bad) / 2;
            (read_at(mid, frame) ? good : bad) = mid;
        }
        if (!read_at(good, frame)) {
            return false;
        }
        const std::string frames =
            good == first_lost + 1
                ? "frame " + std::to_string(good)
                : "frames " + std::to_string(first_lost + 1) + " to " + std::to_string(good);
        print_line("Motion capture: " + frames + " of " + reopen_path_ +
                   " cannot be decoded; skipped");
        return true;
    }

    void stamp_frame() {
        last_stamp_us_ = next_frame_time_us(last_stamp_us_, reader_->position_ms(), reader_->fps());
    }

    void pace() {
        if (period_.count() == 0) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (next_ > now) {
            std::this_thread::sleep_until(next_);
            next_ += period_;
        } else {
            next_ = now + period_;
        }
    }

    std::unique_ptr<VideoReader> reader_;  // never null
    bool loop_;
    std::string reopen_path_;
    std::optional<int> camera_index_;  // the camera to open again; none for a file or stream
    std::int64_t last_stamp_us_ = -1;
    long frames_in_file_ = 0;  // as the container announces them; 0: no count
    long next_frame_ = 0;      // index of the frame after the last one read
    bool ended_ = false;
    std::string early_end_;
    std::chrono::steady_clock::duration period_{0};
    std::chrono::steady_clock::time_point next_{};
};

class ClosedDevice final : public CaptureDevice {
  public:
    bool is_opened() const override { return false; }
    bool read(cv::Mat&) override { return false; }
    double frame_width() const override { return 0; }
    double frame_height() const override { return 0; }
    void release() override {}
};

// The video that default_capture_opener plays as camera 0; empty: the system's cameras.
struct VideoAsCamera {
    std::mutex mutex;
    std::string path;
};

VideoAsCamera& video_as_camera() {
    static auto* choice = new VideoAsCamera;  // never destroyed: workers may open at exit
    return *choice;
}

std::unique_ptr<CaptureDevice> open_video_as_camera(const std::string& path, int index) {
    if (index != 0) {
        return closed_device();
    }
    return open_video_source(path, /*loop=*/true, /*paced=*/true);
}

}  // namespace

std::unique_ptr<CaptureDevice> open_camera(int index) {
    // As given, negative indices included: OpenCV takes -1 for "any camera".
    return std::make_unique<VideoCaptureDevice>(open_camera_reader(index), false, false,
                                                std::string{}, index);
}

std::unique_ptr<CaptureDevice> open_video_source(const std::string& path, bool loop, bool paced) {
    return std::make_unique<VideoCaptureDevice>(open_video_file(backend_name(path)), loop, paced,
                                                path);
}

std::int64_t next_frame_time_us(std::int64_t previous_us, double position_ms, double fps) {
    const std::int64_t period =
        fps > 0 && fps < 1000 ? static_cast<std::int64_t>(std::llround(1e6 / fps)) : 33'333;
    std::int64_t stamp = std::isfinite(position_ms) && position_ms >= 0 && position_ms < 1e12
                             ? static_cast<std::int64_t>(std::llround(position_ms * 1000.0))
                             : -1;
    if (previous_us >= 0 && stamp <= previous_us) {
        stamp = previous_us + std::max<std::int64_t>(period, 1);
    }
    return std::max<std::int64_t>(stamp, 0);
}

std::unique_ptr<CaptureDevice> closed_device() {
    return std::make_unique<ClosedDevice>();
}

CaptureOpener default_capture_opener() {
    return [](int index) -> std::unique_ptr<CaptureDevice> {
        std::string video;
        {
            std::lock_guard lock(video_as_camera().mutex);
            video = video_as_camera().path;
        }
        return video.empty() ? open_camera(index) : open_video_as_camera(video, index);
    };
}

std::unique_ptr<CaptureDevice> open_with(const CaptureOpener& open, int index) {
    std::unique_ptr<CaptureDevice> device = open ? open(index) : nullptr;
    return device ? std::move(device) : closed_device();
}

CaptureOpener video_as_camera_opener(const std::string& path) {
    return [path](int index) { return open_video_as_camera(path, index); };
}

void use_video_as_camera(const std::string& path) {
    std::lock_guard lock(video_as_camera().mutex);
    video_as_camera().path = path;
}

}  // namespace quorvane::motion
