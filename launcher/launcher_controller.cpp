#include "launcher/launcher_controller.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <utility>

#include "launcher/banner.h"
#include "launcher/camera_discovery.h"
#include "launcher/game_launcher.h"
#include "launcher/pending_frame.h"
#include "launcher/position_detector.h"
#include "motion/coaching.h"
#include "motion/frame_analysis.h"
#include "motion/line_sink.h"
#include "motion/motion_capture.h"
#include "motion/resources.h"

namespace quorvane::launcher {

namespace {

constexpr int kMonitorPeriodMs = 100;
constexpr int kPreviewRearmMs = 10;

template <typename F, typename... Args>
void call(const F& f, Args&&... args) {
    if (f) {
        f(std::forward<Args>(args)...);
    }
}

// What the player can do when motion capture could not start because of `e`: models that are
// there but unreadable are not fetched again; other faults of the models are.
std::string motion_start_advice(const std::exception& e) {
    if (dynamic_cast<const motion::ModelAccessError*>(&e) != nullptr) {
        return "Once the pose models can be read, start the camera and motion capture again.";
    }
    if (dynamic_cast<const pose::ModelError*>(&e) != nullptr) {
        return std::string("Fetch the pose models with `") + motion::model_fetch_command() +
               "`, then start the camera and motion capture again.";
    }
    return "Start the camera and motion capture again.";
}

}  // namespace

LauncherController::LauncherController(QObject* ui_owner, motion::CaptureOpener open_camera)
    : open_camera_(std::move(open_camera)),
      poster_(UiPostBox::open_on(ui_owner)),
      step_colours_(kTutorialSteps.size(), "red") {
    monitor_target_ = std::make_shared<MonitorTarget>([this](const std::string& line) {
        {
            std::lock_guard lock(observer_mutex_);
            if (monitor_observer_) {
                monitor_observer_(line);
            }
        }
        detect_log_pattern(line);
    });
    game_path_ = default_game_path(motion::program_path(), current_platform_id());
}

LauncherController::~LauncherController() {
    monitor_target_->close();
    if (sink_installed_) {
        motion::set_line_sink(std::move(previous_sink_));
    }
    poster_->close();
}

void LauncherController::set_view(LauncherView view) {
    view_ = std::move(view);
}

// ---- Log pipeline ----------------------------------------------------------------------------

void LauncherController::log(std::string message) const {
    queues_.log(std::move(message));
}

void LauncherController::log_multiple(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        log(message);
        if (is_open()) {
            call(view_.redraw);
        }
    }
}

void LauncherController::start_monitor() {
    start_monitor_worker(queues_.monitor_queue, monitor_target_, kMonitorPeriodMs);
}

void LauncherController::install_logger() {
    logger_ = std::make_shared<Logger>(
        [queues = queues_](std::string message) { queues.log(std::move(message)); });
    previous_sink_ =
        motion::set_line_sink([logger = logger_](std::string_view line) { logger->write(line); });
    sink_installed_ = true;
}

void LauncherController::set_monitor_observer(
    std::function<void(const std::string& line)> observer) {
    std::lock_guard lock(observer_mutex_);
    monitor_observer_ = std::move(observer);
}

// ---- Cross-thread hand-off -------------------------------------------------------------------

void LauncherController::post_to_ui(std::function<void()> work) const {
    poster_->post(std::move(work));
}

UiPoster LauncherController::ui_poster() const {
    return UiPostBox::poster(poster_);
}

bool LauncherController::is_open() const {
    return poster_->is_open();
}

void LauncherController::close() {
    if (!is_open()) {
        return;
    }
    stop_camera();
    poster_->close();
}

// ---- Banner and step guide -------------------------------------------------------------------

void LauncherController::update_instruction_label(const std::string& text,
                                                  const std::string& color) {
    set_instruction_text(normalise_instruction(text), color);
}

void LauncherController::set_instruction_text(const std::string& text, const std::string& color) {
    banner_text_ = text;
    banner_colour_ = color;
    call(view_.banner, banner_text_, banner_colour_);
}

void LauncherController::update_step_status(int step_index, bool completed) {
    const auto colour =
        step_status_colour(step_index, completed, static_cast<int>(step_colours_.size()));
    if (colour) {
        step_colours_[static_cast<size_t>(step_index)] = *colour;
        call(view_.step, step_index, *colour);
    }
}

// ---- Cameras ---------------------------------------------------------------------------------

std::vector<std::string> LauncherController::get_camera_list() {
    return discover_cameras(open_camera_, [this](const std::string& entry) { log(entry); });
}

void LauncherController::on_camera_select(std::optional<std::string> entry) {
    selected_entry_ = std::move(entry);
    if (!selected_entry_) {
        return;
    }
    update_step_status(0, true);
    update_instruction_label(std::string(kStartCameraBanner), "red");
}

std::optional<int> LauncherController::selected_camera() const {
    if (!selected_entry_) {
        return std::nullopt;
    }
    return camera_entry_index(*selected_entry_);
}

// ---- Capture state ---------------------------------------------------------------------------

void LauncherController::follow_transition(CaptureState from, CaptureEvent event,
                                           EventConditions when) {
    if (const std::optional<CaptureState> next = next_state(from, event, when)) {
        enter_capture_state(*next);
    }
}

void LauncherController::enter_capture_state(CaptureState state) {
    capture_state_ = state;
    buttons_ = button_states(state);
    if (is_open()) {
        call(view_.buttons, buttons_);
    }
}

void LauncherController::set_pose_detector_factory(motion::PoseDetectorFactory factory) {
    pose_detector_factory_ = std::move(factory);
}

// ---- Preview ---------------------------------------------------------------------------------

void LauncherController::start_camera() {
    if (!is_open() || motion_capture_) {
        return;  // the camera belongs to motion capture
    }
    if (cap_) {
        stop_camera();
    }
    const std::optional<int> index = selected_camera();
    if (!index) {
        return;
    }
    cap_ = motion::open_with(open_camera_, *index);
    if (cap_->is_opened()) {
        update_frame();
        follow_transition(capture_state_, CaptureEvent::kStartCamera, {});
        log("Camera started.");
        update_step_status(1, true);
        set_instruction_text(std::string(kStartMotionBanner), "red");
    } else {
        cap_->release();
        cap_.reset();
        log("Failed to open the selected camera.");
    }
}

void LauncherController::stop_camera() {
    if (!cap_) {
        return;
    }
    cap_->release();
    cap_.reset();
    if (preview_timer_ != nullptr) {
        preview_timer_->stop();
    }
    follow_transition(capture_state_, CaptureEvent::kStopCamera, {});
    if (!is_open()) {
        return;
    }
    call(view_.clear_video);
    call(view_.caption, Caption{});
    log("Camera stopped.");
    set_instruction_text(std::string(kSelectCameraBanner), "red");
}

void LauncherController::show_fitted(const cv::Mat& bgr) {
    const FitSize area = view_.video_area_size ? view_.video_area_size() : FitSize{};
    call(view_.frame, bgr, fit_to_area(area.width, area.height, bgr.cols, bgr.rows));
}

void LauncherController::update_frame() {
    if (!cap_ || !cap_->is_opened() || !is_open()) {
        return;  // the loop ends
    }
    cv::Mat frame;
    if (cap_->read(frame) && !frame.empty()) {
        const double cam_width = cap_->frame_width();
        const double cam_height = cap_->frame_height();
        cv::Mat mirrored;
        cv::flip(frame, mirrored, 1);
        const FitSize area = view_.video_area_size ? view_.video_area_size() : FitSize{};
        const FitSize fitted = fit_to_area(area.width, area.height, mirrored.cols, mirrored.rows);
        const PreviewDiagnostics d = preview_diagnostics(
            cam_width, cam_height, area.width, area.height, mirrored.cols, mirrored.rows, fitted);
        motion::print_line(d.camera_resolution);
        motion::print_line(d.label_size);
        motion::print_line(d.frame_size);
        motion::print_line(d.scaled_size);
        call(view_.frame, mirrored, fitted);
    }
    // One timer for the loop: restarting it never leaves two runs queued. It belongs to the UI
    // owner's context, so it goes with the window.
    if (preview_timer_ == nullptr) {
        preview_timer_ = new QTimer(poster_->context());
        preview_timer_->setSingleShot(true);
        QObject::connect(preview_timer_, &QTimer::timeout, poster_->context(),
                         [this] { update_frame(); });
    }
    preview_timer_->start(kPreviewRearmMs);
}

// ---- Motion capture --------------------------------------------------------------------------

void LauncherController::start_motion_capture() {
    if (!cap_ || motion_capture_ || !is_open()) {
        return;
    }
    // The preview hands its camera over: it closes first, whatever follows.
    const CaptureState from = capture_state_;
    stop_camera();
    const std::optional<int> index = selected_camera();
    if (!index) {
        follow_transition(from, CaptureEvent::kStartMotion, {.entry_selected = false});
        return;
    }
    auto slot = std::make_shared<PendingFrameSlot>();
    // The coaching line of each frame: the analysis observer runs on the worker just before the
    // frame callback, for the same frame, so the line travels with its frame.
    auto caption = std::make_shared<Caption>();
    auto frame_callback = [slot, caption, post = ui_poster(), this](cv::Mat img) {
        hand_over_motion_frame(slot, post, std::move(img), *caption, this);
    };
    std::shared_ptr<motion::MotionCapture> capture;
    try {
        capture = std::make_shared<motion::MotionCapture>(
            open_camera_, *index, motion::kGameHost, motion::kGamePort, std::move(frame_callback),
            pose_detector_factory_);
    } catch (const std::exception& e) {
        // Without its models the pose detector cannot be built: say what failed and what helps,
        // and stay without a preview, from where "Start Camera" goes on.
        log(std::string("Motion capture could not start: ") + e.what());
        log(motion_start_advice(e));
        follow_transition(from, CaptureEvent::kStartMotion, {.capture_starts = false});
        return;
    } catch (...) {
        log("Motion capture could not start: the camera or the pose detector failed to open. "
            "Start the camera and try again.");
        follow_transition(from, CaptureEvent::kStartMotion, {.capture_starts = false});
        return;
    }
    capture->set_analysis_observer([caption](const motion::FrameAnalysis& analysis) {
        *caption = {motion::coaching_text(analysis.coaching),
                    analysis.coaching.step == motion::CoachingStep::kTouching &&
                        analysis.coaching.region_in_view && analysis.coaching.view.tracked_hand};
    });
    pending_motion_frame_.store(slot);
    motion_capture_ = capture;
    motion::start_capture_worker(capture);
    follow_transition(from, CaptureEvent::kStartMotion, {});
    motion_capture_active_ = true;
    log_multiple({"Motion capture started.", "Please stand in the correct position.",
                  "Waiting for position confirmation..."});
    update_step_status(2, true);
    set_instruction_text(std::string(kAdjustPositionBanner), "red");
}

void LauncherController::update_motion_frame(cv::Mat img) {
    hand_over_motion_frame(pending_motion_frame_.load(), ui_poster(), std::move(img), {}, this);
}

// Worker side: the frame replaces whatever waits unshown, and one take is queued on the UI
// thread. Never waits for the UI.
void LauncherController::hand_over_motion_frame(const std::shared_ptr<PendingFrameSlot>& slot,
                                                const UiPoster& post, cv::Mat img, Caption caption,
                                                LauncherController* controller) {
    if (!slot) {
        return;
    }
    if (slot->put(std::move(img), std::move(caption))) {
        // The poster drops the work once the window has gone, so `controller` is alive when it
        // runs.
        post([slot, controller] { controller->show_motion_frame(slot); });
    }
}

// UI side: the newest frame of this run, unless the run is over or the window is gone.
void LauncherController::show_motion_frame(const std::shared_ptr<PendingFrameSlot>& slot) {
    Caption caption;
    const cv::Mat frame = slot->take(&caption);
    if (!is_open() || !motion_capture_active_ || slot != pending_motion_frame_.load() ||
        frame.empty()) {
        return;
    }
    call(view_.caption, caption);
    show_fitted(frame);  // already mirrored by the engine
}

void LauncherController::stop_motion_capture() {
    if (!motion_capture_) {
        return;
    }
    motion_capture_->stop();
    motion_capture_.reset();
    pending_motion_frame_.store(nullptr);
    motion_capture_active_ = false;
    call(view_.caption, Caption{});
    // Until the preview has reopened, the window is where a failed reopen leaves it; the
    // reopen below is "Start Camera" from there.
    follow_transition(capture_state_, CaptureEvent::kStopMotion, {.device_opens = false});
    // Gives the worker the moment it needs to finish its frame and release the camera.
    QThread::msleep(100);
    log_multiple({"Motion capture stopped.", "Camera restarting...", "______________________"});
    update_instruction_label(std::string(kRestartMotionBanner), "red");
    start_camera();
}

// ---- Position confirmation -------------------------------------------------------------------

void LauncherController::detect_log_pattern(const std::string& line) {
    if (!motion_capture_active_) {
        return;
    }
    const PositionOutcome outcome = classify_position_line(line);
    if (outcome == PositionOutcome::kIgnore) {
        return;
    }
    post_to_ui([this, outcome] {
        if (!motion_capture_active_) {
            return;  // motion capture stopped after the line was read
        }
        if (outcome == PositionOutcome::kNotConfirmed) {
            update_instruction_label(std::string(kAdjustPositionBanner), "red");
            return;
        }
        if (!step4_completed_) {
            step4_completed_ = true;
            update_step_status(3, true);
        }
        // The one button outside the state table: motion capture offers "Start Game" once the
        // position is confirmed.
        buttons_.start_game = true;
        call(view_.buttons, buttons_);
        update_instruction_label(std::string(kPositionConfirmedBanner), "green");
    });
}

// ---- Game path and launch --------------------------------------------------------------------

void LauncherController::set_game_path(const std::filesystem::path& path) {
    game_path_ = path;
    call(view_.game_path, path_to_qstring(game_path_).toStdString());
}

void LauncherController::select_game_path() {
    const std::optional<std::filesystem::path> picked =
        view_.pick_file ? view_.pick_file("Select Game File") : std::nullopt;
    if (!picked || picked->empty() || !is_open()) {
        return;
    }
    set_game_path(*picked);
    log("Game path updated to: " + motion::path_to_utf8(game_path_));
}

void LauncherController::start_game() {
    game_path_ = expand_app_bundle(game_path_);  // the path display keeps the bundle's path
    motion::print_line("Attempting to execute game at: " + motion::path_to_utf8(game_path_));
    std::error_code ec;
    if (!std::filesystem::exists(game_path_, ec)) {
        const std::string text = "File not found. Please select the correct game path manually.";
        log(text);
        call(view_.warning_box, "File Not Found",
             text + "\nLooked for: " + path_to_qstring(game_path_).toStdString());
        return;
    }
    const GameStart started = start_game_process(game_path_);
    if (started.started) {
        update_step_status(4, true);
        log("Game started successfully.");
        return;
    }
    update_step_status(4, false);
    log("Failed to start game: " + started.error.toStdString());
    call(view_.error_box, "Error",
         "Could not start the game. Please check the game path.\nThe system said: " +
             started.error.toStdString());
}

}  // namespace quorvane::launcher
