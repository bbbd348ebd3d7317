#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace quorvane::motion {

// A source of BGR frames: a camera, a video file or a scripted source in tests.
class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;

    virtual bool is_opened() const = 0;
    // Waits for the next frame. False when no frame could be read this time.
    virtual bool read(cv::Mat& frame) = 0;
    virtual double frame_width() const = 0;
    virtual double frame_height() const = 0;
    // Frames per second the source reports; 0 when it reports none.
    virtual double frame_rate() const { return 0; }
    virtual void release() = 0;
    // True once a finite source (a file played without looping) has nothing more to give.
    virtual bool at_end() const { return false; }
    // Once at_end(): why the source ended before the end its container announces (a file cut
    // short, or undecodable from some frame on), as "after 511 of its 1000 frames"; empty when it
    // ended whole, or when it cannot tell.
    virtual std::string early_end() const { return {}; }
    // The time of the frame last read on the source's own clock, in microseconds, when the
    // source has one: its position in the stream for a file. Empty for a camera (and a video
    // played as one), whose frames are stamped with the moment their read returned.
    virtual std::optional<std::int64_t> frame_time_us() const { return std::nullopt; }
    // Whether its frames keep one size, that of the first one read (a camera, a video), so that
    // a frame of another size is a fault; false for a sequence of unrelated images.
    virtual bool keeps_frame_size() const { return true; }
    // Lets go of the source and opens it again (a camera plugged back in, a file restored).
    // False when it did not open again, or when this kind of device cannot be reopened.
    virtual bool reopen() { return false; }
};

// Opens the capture device with this index: the system's cameras, a video file standing in
// for one, or scripted devices in tests. Whoever opens devices is handed one of these, so the
// call site shows where its frames come from. May return null for "no such device".
using CaptureOpener = std::function<std::unique_ptr<CaptureDevice>(int index)>;

// The programs' own opener: the system's cameras, or after use_video_as_camera that video as
// camera 0 and no other index. The switch is looked up at each open, so an opener made before
// it was set honours it as well.
CaptureOpener default_capture_opener();

// `open(index)`, never null: an empty opener, or one that returns nothing, gives a device that
// never opened (is_opened() == false).
std::unique_ptr<CaptureDevice> open_with(const CaptureOpener& open, int index);

// An opener that plays the video at `path` as camera 0, looped and paced like a camera; no
// other index opens.
CaptureOpener video_as_camera_opener(const std::string& path);

// The system's camera with this index.
std::unique_ptr<CaptureDevice> open_camera(int index);

// A video file or stream, read by open_video_file (motion/video_file.h). With `loop` it starts
// again at its end, like a camera that never stops; with `paced` reads are spaced at the source's
// own frame rate. A stretch of a file that cannot be decoded is passed over, where frames after it
// can be, with one line
// ("Motion capture: frames 346 to 473 of FILE cannot be decoded; skipped").
std::unique_ptr<CaptureDevice> open_video_source(const std::string& path, bool loop, bool paced);

// The time of a file's frame, in microseconds: its position in the stream (`position_ms`, as
// the container gives it), or, where that is missing or does not increase (a container that
// repeats a position), one frame period (`fps`; 30 when it gives none) after the previous
// frame's time `previous_us` (negative before the first frame). Never below 0, and strictly
// increasing from frame to frame.
std::int64_t next_frame_time_us(std::int64_t previous_us, double position_ms, double fps);

// A device that never opened.
std::unique_ptr<CaptureDevice> closed_device();

// The one process-level choice of where frames come from: from here on default_capture_opener
// plays the video at `path` as camera 0 (see video_as_camera_opener). The start-up calls it
// when the first argument names a video file or stream; that is how the programs run without
// a camera.
void use_video_as_camera(const std::string& path);

}  // namespace quorvane::motion
