// quorvane-motion: the motion engine without a window, for game developers and for checking the
// engine. It runs MotionCapture (the same capture loop, frame analysis and emission as the
// launcher) on a camera, a video, an image or a folder of images and ends with the source.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "annotated_video.h"
#include "command_line.h"
#include "frame_sources.h"
#include "motion/capture_device.h"
#include "motion/line_sink.h"
#include "motion/motion_capture.h"
#include "motion/pose_detector.h"
#include "motion/resources.h"
#include "motion/udp_sender.h"
#include "motion_options.h"
#include "pose/blazepose_detector.h"
#include "pose/model_files.h"
#include "run_report.h"

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;
using quorvane::motion::CaptureDevice;
using namespace quorvane::tools;

constexpr int kUsageError = 2;

constexpr int kOutputFailed = 1;
constexpr int kSourceEndedEarly = 3;
// After a stop request, how long the worker has to complete the frame in hand before the outputs
// are finished without it (a read or a write of standard output that does not return).
constexpr auto kStopGrace = std::chrono::milliseconds(500);

std::atomic<bool> g_interrupted{false};

extern "C" void on_signal(int) {
    g_interrupted.store(true);
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped ssh connection) end the run alike.
void install_signal_handlers() {
#ifdef _WIN32
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#else
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
    // A closed pipe on standard output is reported by the failed write instead of killing the
    // process half-way through writing its outputs.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// The first output failure of the run, set on the worker and read by the main thread.
class OutputFailure {
  public:
    void set(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (message_.empty()) {
            message_ = message;
            failed_.store(true);
        }
    }
    bool failed() const { return failed_.load(); }
    std::string message() const {
        std::lock_guard lock(mutex_);
        return message_;
    }

  private:
    mutable std::mutex mutex_;
    std::string message_;
    std::atomic<bool> failed_{false};
};

void error_line(const std::string& text) {
    const std::string line = "quorvane-motion: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Opens what --source names; a device that cannot be opened is an error message instead.
std::unique_ptr<CaptureDevice> open_source(const SourceChoice& choice, std::string& error) {
    switch (choice.kind) {
        case SourceKind::kCamera: {
            auto device = quorvane::motion::open_camera(choice.camera_index);
            if (!device->is_opened()) {
                error = "cannot open camera " + choice.text +
                        "; give another index or a file with --source";
                return nullptr;
            }
            return device;
        }
        case SourceKind::kFolder: {
            auto images = folder_images(quorvane::motion::path_from_utf8(choice.text));
            if (images.empty()) {
                error = "the folder " + choice.text + " holds no images";
                return nullptr;
            }
            // Refused like a single unreadable image when none of them can be read.
            bool any = false;
            std::string why;
            for (const fs::path& image : images) {
                if (!read_image(image, why.empty() ? &why : nullptr).empty()) {
                    any = true;
                    break;
                }
            }
            if (!any) {
                error = "no image in the folder " + choice.text + " can be read (the first: " +
                        quorvane::motion::path_to_utf8(images.front().filename()) + ": " + why +
                        ")";
                return nullptr;
            }
            auto sequence = std::make_shared<const ImageSequenceDevice*>(nullptr);
            auto device = std::make_unique<ImageSequenceDevice>(
                std::move(images), [sequence](const fs::path& p) {
                    error_line("skipped " + quorvane::motion::path_to_utf8(p) + ": " +
                               (*sequence)->skip_reason());
                });
            *sequence = device.get();
            return device;
        }
        case SourceKind::kImage: {
            std::error_code ec;
            if (!fs::is_regular_file(quorvane::motion::path_from_utf8(choice.text), ec)) {
                error = "the image " + choice.text + " does not exist";
                return nullptr;
            }
            std::string why;
            if (read_image(choice.text, &why).empty()) {
                error = "cannot read the image " + choice.text + ": " + why;
                return nullptr;
            }
            return std::make_unique<ImageSequenceDevice>(
                std::vector<fs::path>{quorvane::motion::path_from_utf8(choice.text)});
        }
        case SourceKind::kVideo: {
            std::error_code ec;
            const bool stream = choice.text.find("://") != std::string::npos;
            if (!stream && !fs::exists(quorvane::motion::path_from_utf8(choice.text), ec)) {
                error = "the source " + choice.text + " does not exist";
                return nullptr;
            }
            auto device = quorvane::motion::open_video_source(choice.text, /*loop=*/false,
                                                              /*paced=*/false);
            if (!device->is_opened()) {
                error = "cannot open " + choice.text + " as a video file or stream";
                return nullptr;
            }
            // Checked before the first frame is read.
            const std::string too_large = frame_size_problem(std::llround(device->frame_width()),
                                                             std::llround(device->frame_height()));
            if (!too_large.empty() && device->frame_width() > 0 && device->frame_height() > 0) {
                error = "the frames of " + choice.text + " are " + too_large;
                return nullptr;
            }
            return device;
        }
    }
    error = "unknown source";
    return nullptr;
}

// Size and rate of the source's frames, for the recording of the annotated frames. Still images
// report their size only once read, so the first readable one is read here.
struct SourceFormat {
    cv::Size size;
    double fps = 0;
};

SourceFormat source_format(const SourceChoice& choice, const CaptureDevice& device) {
    SourceFormat format;
    if (choice.kind == SourceKind::kImage || choice.kind == SourceKind::kFolder) {
        const std::vector<fs::path> images =
            choice.kind == SourceKind::kImage
                ? std::vector<fs::path>{quorvane::motion::path_from_utf8(choice.text)}
                : folder_images(quorvane::motion::path_from_utf8(choice.text));
        for (const fs::path& image : images) {
            const cv::Mat first = read_image(image);
            if (!first.empty()) {
                format.size = first.size();
                break;
            }
        }
    } else {
        format.size = cv::Size(static_cast<int>(device.frame_width()),
                               static_cast<int>(device.frame_height()));
        format.fps = device.frame_rate();
    }
    format.fps = recording_fps(choice.kind, format.fps);
    return format;
}

// The files a run reads: the source (or every image of a folder source) and the models.
std::vector<fs::path> files_read(const SourceChoice& choice, quorvane::pose::LandmarkModel model) {
    std::vector<fs::path> files;
    if (choice.kind == SourceKind::kFolder) {
        files = folder_images(choice.text);
    } else if (choice.kind != SourceKind::kCamera) {
        files.emplace_back(choice.text);
    }
    const fs::path models = quorvane::motion::model_dir();
    files.push_back(models / quorvane::pose::kDetectorModelFile);
    files.push_back(models / quorvane::pose::landmark_model_file(model).file);
    return files;
}

// Two names for one file, as the file system sees them: the same inode through a symbolic or a
// hard link, or, for a file that does not exist yet, the same absolute path.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) {
        return true;
    }
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    if (ec) {
        return false;
    }
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ec && ca == cb;
}

// Opening an output truncates it: it must be none of the files the run reads, nor the other
// output. Empty when the outputs are fine, else the error line.
std::string output_conflict(const MotionOptions& o, const SourceChoice& choice) {
    const std::vector<fs::path> inputs =
        files_read(choice, *quorvane::pose::parse_landmark_model(o.model));
    for (const std::string* out : {&o.landmarks_out, &o.annotated_out}) {
        if (out->empty()) {
            continue;
        }
        for (const fs::path& input : inputs) {
            if (same_file(quorvane::motion::path_from_utf8(*out), input)) {
                if (input == quorvane::motion::path_from_utf8(choice.text)) {
                    return "the output file " + *out + " is the source itself; name another file";
                }
                return "the output file " + *out + " is " + quorvane::motion::path_to_utf8(input) +
                       ", which the run reads; name another file";
            }
        }
    }
    if (!o.landmarks_out.empty() && !o.annotated_out.empty() &&
        same_file(quorvane::motion::path_from_utf8(o.landmarks_out),
                  quorvane::motion::path_from_utf8(o.annotated_out))) {
        return "--landmarks-out and --annotated-out name the same file " + o.landmarks_out +
               "; name two files";
    }
    return {};
}

// Checks that an output can be written without changing it: an existing file is opened for
// appending and left as it is; a file created by the check is removed again unless keep() is
// called, so that a refused run leaves no trace.
class OutputProbe {
  public:
    bool check(const std::string& path) {
        std::error_code ec;
        existed_ = fs::exists(path, ec);
        std::ofstream probe(path, std::ios::out | std::ios::app);
        if (!probe) {
            return false;
        }
        path_ = path;
        return true;
    }
    void keep() { path_.clear(); }
    ~OutputProbe() {
        if (!path_.empty() && !existed_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }

  private:
    std::string path_;
    bool existed_ = false;
};

int run(const MotionOptions& o) {
    if (const std::string problem = quorvane::motion::ipv4_destination_problem(o.host, o.port);
        !problem.empty()) {
        error_line(problem);
        return kUsageError;
    }
    const SourceChoice choice = classify_source(o.source);
    std::string error;
    std::unique_ptr<CaptureDevice> device = open_source(choice, error);
    if (!device) {
        error_line(error);
        return kUsageError;
    }
    if (const std::string conflict = output_conflict(o, choice); !conflict.empty()) {
        error_line(conflict);
        return kUsageError;
    }
    // The outputs are opened for writing only once every check that can refuse the run has
    // passed (the models load below): a refused run leaves existing files as they were.
    OutputProbe landmarks_probe;
    if (!o.landmarks_out.empty() && !landmarks_probe.check(o.landmarks_out)) {
        error_line("cannot write the landmarks file " + o.landmarks_out);
        return kUsageError;
    }

    // Standard output carries the vector lines only; the engine's other messages go to
    // standard error.
    auto output_failure = std::make_shared<OutputFailure>();
    quorvane::motion::set_line_sink([output_failure](std::string_view line) {
        if (!line.empty() && line.front() == '[') {
            // A reader that has gone away (quorvane-motion | head -3) ends the run as Ctrl+C
            // does: the frame in hand is completed and the outputs are closed properly. A write
            // that fails otherwise (a full disk) is a failed output, reported at once.
            errno = 0;
            if (!quorvane::motion::write_stdout_line(line)) {
                const int error = errno;
                if (quorvane::tools::stdout_reader_gone(error)) {
                    g_interrupted.store(true);
                } else {
                    output_failure->set(std::string("writing standard output failed: ") +
                                        std::strerror(error != 0 ? error : EIO));
                }
            }
        } else {
            std::string text(line);
            text += '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
    });

    const SourceFormat format = source_format(choice, *device);
    auto* image_device = dynamic_cast<ImageSequenceDevice*>(device.get());
    auto observed = std::make_unique<ObservedDevice>(std::move(device), g_interrupted);
    ObservedDevice* source = observed.get();
    auto pending = std::make_shared<std::unique_ptr<CaptureDevice>>(std::move(observed));
    // MotionCapture opens its device with the opener it is given: ours hands over this one.
    const quorvane::motion::CaptureOpener hand_over =
        [pending](int) -> std::unique_ptr<CaptureDevice> {
        return *pending ? std::move(*pending) : quorvane::motion::closed_device();
    };

    quorvane::pose::BlazePoseOptions detector_options;
    detector_options.tracker.static_image_mode = o.static_mode;
    detector_options.landmark_model = *quorvane::pose::parse_landmark_model(o.model);
    detector_options.precision = *quorvane::pose::parse_precision(o.precision);
    // More threads than the CPUs this process may use only make each frame slower and take
    // CPU from the game beside it.
    const int usable_cpus = quorvane::motion::usable_cpu_count();
    detector_options.inference_threads = std::min(o.threads, usable_cpus);
    auto factory = [detector_options] {
        return quorvane::motion::make_pose_detector(detector_options);
    };
    // The annotated frames (what the player sees) go to the video on the worker, after each
    // frame's datagram.
    // The outputs and the figures of --stats, written by the worker frame by frame and finished
    // by whichever thread ends the run (the main thread when the worker is stuck in a read).
    std::mutex outputs_mutex;
    bool outputs_finished = false;
    AnnotatedVideo video;
    auto record = [&](cv::Mat frame) {
        std::lock_guard lock(outputs_mutex);
        if (video.is_open() && !outputs_finished) {
            video.write(frame);
        }
    };
    std::shared_ptr<quorvane::motion::MotionCapture> capture;
    try {
        capture = std::make_shared<quorvane::motion::MotionCapture>(
            hand_over, choice.kind == SourceKind::kCamera ? choice.camera_index : 0, o.host, o.port,
            // Without a video nobody sees the frames: nothing is drawn on them.
            o.annotated_out.empty() ? quorvane::motion::MotionCapture::FrameCallback{} : record,
            factory);
    } catch (const std::exception& e) {
        error_line(e.what());
        return kUsageError;
    }
    if (!o.annotated_out.empty() &&
        !video.open(o.annotated_out, recording_size(format.size), format.fps, error)) {
        error_line(error);
        return kUsageError;
    }
    // Last of all the landmarks file is emptied: nothing can refuse the run any more.
    std::ofstream landmarks_file;
    if (!o.landmarks_out.empty()) {
        landmarks_probe.keep();
        landmarks_file.open(o.landmarks_out, std::ios::out | std::ios::trunc);
        if (!landmarks_file) {
            error_line("cannot write the landmarks file " + o.landmarks_out);
            return kUsageError;
        }
    }
    if (o.threads > usable_cpus) {  // said once the run can no longer be refused
        error_line("--threads " + std::to_string(o.threads) + " lowered to " +
                   std::to_string(usable_cpus) + ", the CPUs this process may use");
    }
    source->set_on_end([&capture] { capture->stop(); });

    RunStats stats;
    long long frame_number = 0;
    bool landmarks_failed = false;
    capture->set_analysis_observer([&](const quorvane::motion::FrameAnalysis& analysis) {
        std::lock_guard lock(outputs_mutex);
        if (outputs_finished) {
            return;
        }
        const auto now = ObservedDevice::Clock::now();
        const double frame_ms =
            std::chrono::duration<double, std::milli>(now - source->last_read_end()).count();
        stats.add_frame(frame_ms, capture->detector().last_times(),
                        capture->timing().last_latency_ms().value_or(0));
        if (landmarks_file.is_open() && !landmarks_failed) {
            const std::string name = image_device ? image_device->current_name() : choice.text;
            // Each line goes out whole as it is made, so that a full disk shows at once.
            landmarks_file << landmarks_json_line(frame_number, name, analysis.query) << '\n'
                           << std::flush;
            if (!landmarks_file) {
                landmarks_failed = true;
                output_failure->set("writing the landmarks file " + o.landmarks_out + " failed");
            }
        }
        ++frame_number;
        if ((o.max_frames && frame_number >= *o.max_frames) || output_failure->failed()) {
            capture->stop();  // a failed output ends the run with the frame in hand
        }
    });

    install_signal_handlers();
    const auto started = ObservedDevice::Clock::now();
    // The capture loop runs on a thread of its own, so that a signal or a failed output ends the
    // run even while the loop waits in a read that does not return (a stalled pipe or stream)
    // or in a write of standard output that nobody reads.
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::thread worker([&] {
        capture->start();
        std::lock_guard lock(done_mutex);
        done = true;
        done_changed.notify_all();
    });
    std::optional<ObservedDevice::Clock::time_point> give_up_at;
    {
        std::unique_lock lock(done_mutex);
        while (!done_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
            if (!give_up_at && (g_interrupted.load() || output_failure->failed())) {
                capture->stop();
                give_up_at = ObservedDevice::Clock::now() + kStopGrace;
            }
            if (give_up_at && ObservedDevice::Clock::now() >= *give_up_at) {
                break;
            }
        }
    }
    const bool worker_ended = [&] {
        std::lock_guard lock(done_mutex);
        return done;
    }();
    if (worker_ended) {
        worker.join();
    } else {
        worker.detach();  // left in its read or write; the process ends below without it
    }

    int status = 0;
    {
        // A worker left in a write of an output holds the lock: the outputs stay as they are.
        std::unique_lock lock(outputs_mutex, std::defer_lock);
        const auto deadline = ObservedDevice::Clock::now() + std::chrono::seconds(1);
        while (!lock.try_lock() && ObservedDevice::Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (lock.owns_lock()) {
            outputs_finished = true;
            const double seconds =
                std::chrono::duration<double>(ObservedDevice::Clock::now() - started).count();
            if (output_failure->failed()) {
                error_line(output_failure->message());
                status = kOutputFailed;
            }
            if (landmarks_file.is_open()) {
                landmarks_file.close();
                if (!landmarks_failed && landmarks_file.fail()) {
                    error_line("writing the landmarks file " + o.landmarks_out + " failed");
                    status = kOutputFailed;
                }
            }
            if (!video.finish(error)) {
                error_line(error);
                status = kOutputFailed;
            }
            // A file that ends before the end its container announces: the outputs are fine,
            // but they hold less than the file should have given.
            if (const std::string early = worker_ended ? source->early_end() : std::string();
                !early.empty()) {
                error_line("the video " + choice.text + " ended early, " + early +
                           " (cut short, or damaged from there on)");
                if (status == 0) {
                    status = kSourceEndedEarly;
                }
            }
            if (o.stats) {
                const std::string line = stats.line(seconds) + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
            }
        }
    }
    if (!worker_ended) {
        std::fflush(stderr);
        std::_Exit(status);  // the worker still holds the source and standard output
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // OpenCV's own warnings (a backend that cannot open a file, ...) would bury our one-line
    // messages; OPENCV_LOG_LEVEL still turns them back on.
    if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
#ifndef _WIN32
    // So would FFmpeg's (a video read back after a full disk: "moov atom not found", a damaged
    // stretch). Our video reader and OpenCV's FFmpeg writer both set FFmpeg's level from this;
    // -8 is FFmpeg's "quiet".
    if (std::getenv("OPENCV_FFMPEG_LOGLEVEL") == nullptr &&
        std::getenv("OPENCV_FFMPEG_DEBUG") == nullptr) {
        ::setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 1);
    }
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parse_motion_options(args);
    if (!parsed.error.empty()) {
        error_line(parsed.error + " (see --help)");
        return kUsageError;
    }
    if (parsed.options.help) {
        std::fputs(motion_usage().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("quorvane-motion %s\n", QUORVANE_VERSION);
        return 0;
    }
    try {
        return run(parsed.options);
    } catch (const std::exception& e) {
        error_line(e.what());
        return 1;
    }
}
