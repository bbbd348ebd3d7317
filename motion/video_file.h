#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace quorvane::motion {

// What a capture device asks of the thing that gives it frames: a camera, or a video file or
// stream. Positions count frames from the start: position() is the index of the frame after the
// last one read.
class VideoReader {
  public:
    virtual ~VideoReader() = default;

    virtual bool is_opened() const = 0;
    // The next frame, in BGR. False when none could be read (the end, damage, a stall).
    virtual bool read(cv::Mat& frame) = 0;
    // Goes to frame `index`, so that the next read gives it. False where the reader cannot seek.
    virtual bool seek(long index) = 0;
    virtual long position() const = 0;
    // The time of the frame last read in the stream, in milliseconds; 0 when it has none.
    virtual double position_ms() const = 0;
    // Frames per second as the container gives them; 0 when it gives none.
    virtual double fps() const = 0;
    // Frames the container announces (counted, or its duration times its rate); 0: no count.
    virtual double frame_count() const = 0;
    virtual double width() const = 0;
    virtual double height() const = 0;
    virtual void close() = 0;
};

// The system's camera with this index (OpenCV's own camera back ends). Negative indices as
// OpenCV takes them: -1 for "any camera".
std::unique_ptr<VideoReader> open_camera_reader(int index);

// A video file or stream (a name with "://"), never null: is_opened() says whether it opened.
// On Linux our own reader on FFmpeg's libraries (see FfmpegVideoFile); on Windows, whose build
// has no FFmpeg, OpenCV's own MJPEG AVI reader. One named reader either way, so that what a
// video does never depends on which other back ends (GStreamer, say) the machine happens to
// have.
std::unique_ptr<VideoReader> open_video_file(const std::string& name);

#ifndef _WIN32
// The threads FFmpeg's decoder may use for one video. Its own default, and OpenCV's choice, is
// one per CPU: 15 threads and about 30 MB for the 640x480 demo clip on a 15-core machine, taken
// from the game that runs beside the engine. Measured on that machine, two CPUs: one thread
// decodes a frame of the demo clip in 0.71-0.75 ms of CPU (a 1280x720 frame in 2.5 ms); two take
// 0.92-1.11 ms and 4.7 MB more, and frame threading holds a frame back, a frame of latency.
inline constexpr int kDecoderThreads = 1;

// A video file or stream decoded with libavformat, libavcodec and libswscale on at most
// kDecoderThreads threads. Its frames are those cv::VideoCapture(CAP_FFMPEG) gives, pixel for
// pixel: the same conversion to BGR, the same positions, frame count and seeking, a display
// rotation applied. Opening and each read give up after 30 seconds without data, as OpenCV's
// reader does. FFmpeg's own messages go to standard error at the level OPENCV_FFMPEG_LOGLEVEL
// names (the variable OpenCV's FFmpeg writer reads too), errors only when it is not set.
class FfmpegVideoFile final : public VideoReader {
  public:
    explicit FfmpegVideoFile(const std::string& name);
    ~FfmpegVideoFile() override;
    FfmpegVideoFile(const FfmpegVideoFile&) = delete;
    FfmpegVideoFile& operator=(const FfmpegVideoFile&) = delete;

    bool is_opened() const override;
    bool read(cv::Mat& frame) override;
    bool seek(long index) override;
    long position() const override;
    double position_ms() const override;
    double fps() const override;
    double frame_count() const override;
    double width() const override;
    double height() const override;
    void close() override;

    // The decoder's thread count as FFmpeg set it up; 0 when closed.
    int decoder_threads() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
#endif

}  // namespace quorvane::motion
