// Our reader of video files and streams (motion/video_file.h) against OpenCV's FFmpeg reader,
// which it replaced: the same frames pixel for pixel, the same positions, counts and seeks; and
// the decoder on at most two threads whatever the machine's CPU count.

#include "motion/video_file.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "motion/capture_device.h"
#include "tests/support/files.h"

namespace quorvane::motion {
namespace {

namespace fs = std::filesystem;

// A frame like a camera's: smooth colour (so the decoders' chroma filtering shows), edges that
// move, a little noise; no two alike.
cv::Mat moving_picture(cv::Size size, int i) {
    cv::Mat frame(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            frame.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>((x * 255) / size.width),
                          static_cast<uchar>((y * 255) / size.height), static_cast<uchar>(i * 7));
        }
    }
    cv::rectangle(frame, cv::Rect(10 + i * 5, 20 + i * 3, size.width / 4, size.height / 5),
                  cv::Scalar(30, 200, 250), cv::FILLED);
    cv::circle(frame, cv::Point(size.width - 30 - i * 4, size.height / 2), size.height / 6,
               cv::Scalar(220, 40, 90), cv::FILLED);
    cv::Mat noise(size, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(24));
    return frame + noise;
}

void write_clip(const fs::path& file, const char* fourcc, cv::Size size, int frames) {
    cv::VideoWriter writer(file.string(), cv::CAP_FFMPEG,
                           cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), 25,
                           size);
    ASSERT_TRUE(writer.isOpened()) << file << " " << fourcc;
    for (int i = 0; i < frames; ++i) {
        writer.write(moving_picture(size, i));
    }
}

// The process's threads, as the kernel lists them.
int thread_count() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(tasks);
    return count;
}

std::string differs(const cv::Mat& ours, const cv::Mat& theirs) {
    if (ours.size() != theirs.size() || ours.type() != theirs.type()) {
        return "size " + std::to_string(ours.cols) + "x" + std::to_string(ours.rows) + " against " +
               std::to_string(theirs.cols) + "x" + std::to_string(theirs.rows);
    }
    cv::Mat diff;
    cv::absdiff(ours, theirs, diff);
    const int pixels = cv::countNonZero(diff.reshape(1));
    return pixels == 0 ? std::string()
                       : std::to_string(pixels) + " values differ, by up to " +
                             std::to_string(cv::norm(ours, theirs, cv::NORM_INF));
}

// The time of the frame last read. OpenCV's reader says 0 for the frames its decoder threads
// still held at the end of the file (those frames lose their times there): the last 15 of a file
// on a 15-CPU machine. Ours keeps them, which for these clips of a constant rate starting at 0
// is the frame's index times the period.
void expect_same_time(const FfmpegVideoFile& ours, const cv::VideoCapture& theirs) {
    const double theirs_ms = theirs.get(cv::CAP_PROP_POS_MSEC);
    if (theirs_ms != 0 || ours.position() <= 1) {
        EXPECT_EQ(ours.position_ms(), theirs_ms) << "frame " << ours.position() - 1;
    } else {
        EXPECT_NEAR(ours.position_ms(),
                    1000.0 * static_cast<double>(ours.position() - 1) / ours.fps(), 1e-6)
            << "frame " << ours.position() - 1;
    }
}

struct Clip {
    const char* what;
    fs::path file;
};

class VideoFiles : public ::testing::Test {
  protected:
    // Clips that take the readers down different paths: H.264 whose coded size is larger than
    // its picture (322x242 in 336x256 macroblocks), MPEG-4 part 2, Motion JPEG, a display matrix
    // that turns the picture, colour at full resolution, and the demo clip the build makes.
    std::vector<Clip> clips() {
        std::vector<Clip> all;
        const cv::Size odd(322, 242);
        const cv::Size even(320, 240);
        write_clip(dir_.path() / "h264.mp4", "avc1", odd, 40);
        all.push_back({"H.264, coded size beyond the picture", dir_.path() / "h264.mp4"});
        write_clip(dir_.path() / "mpeg4.avi", "mp4v", even, 40);
        all.push_back({"MPEG-4 part 2 in AVI", dir_.path() / "mpeg4.avi"});
        write_clip(dir_.path() / "mjpeg.avi", "MJPG", even, 40);
        all.push_back({"Motion JPEG in AVI", dir_.path() / "mjpeg.avi"});
        // FFmpeg's own tool (scripts/setup.sh installs it) makes what OpenCV's writer cannot: a
        // display matrix (the stream copied as it is), and colour at full resolution, which
        // takes another of libswscale's conversions.
        const auto remade = [&](const char* name, const std::string& options) {
            const fs::path out = dir_.path() / name;
            const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" +
                                        (dir_.path() / "h264.mp4").string() + "' " + options +
                                        " '" + out.string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            return out;
        };
        all.push_back({"H.264 turned by a quarter by its display matrix",
                       remade("turned.mp4", "-c copy -metadata:s:v:0 rotate=90")});
        all.push_back({"H.264 in 4:4:4", remade("yuv444.mp4", "-c:v libx264 -pix_fmt yuv444p")});
        all.push_back({"the demo clip", QUORVANE_DEMO_CLIP});
        return all;
    }

    test::TempDir dir_{"video_file"};
};

TEST_F(VideoFiles, FramesPositionsAndCountsAreOpenCvsPixelForPixel) {
    for (const Clip& clip : clips()) {
        SCOPED_TRACE(clip.what);
        ASSERT_TRUE(fs::exists(clip.file)) << clip.file;
        cv::VideoCapture theirs(clip.file.string(), cv::CAP_FFMPEG);
        FfmpegVideoFile ours(clip.file.string());
        ASSERT_TRUE(theirs.isOpened());
        ASSERT_TRUE(ours.is_opened());
        EXPECT_EQ(ours.fps(), theirs.get(cv::CAP_PROP_FPS));
        EXPECT_EQ(ours.frame_count(), theirs.get(cv::CAP_PROP_FRAME_COUNT));
        EXPECT_EQ(ours.width(), theirs.get(cv::CAP_PROP_FRAME_WIDTH));
        EXPECT_EQ(ours.height(), theirs.get(cv::CAP_PROP_FRAME_HEIGHT));
        EXPECT_GT(ours.frame_count(), 30);
        cv::Mat a;
        cv::Mat b;
        long frames = 0;
        for (;;) {
            const bool read_ours = ours.read(a);
            const bool read_theirs = theirs.read(b);
            ASSERT_EQ(read_ours, read_theirs) << "frame " << frames;
            if (!read_ours) {
                break;
            }
            ASSERT_EQ(differs(a, b), "") << "frame " << frames;
            ASSERT_EQ(a.cols, ours.width());
            ASSERT_EQ(ours.position(), theirs.get(cv::CAP_PROP_POS_FRAMES)) << "frame " << frames;
            expect_same_time(ours, theirs);
            ++frames;
        }
        EXPECT_EQ(frames, static_cast<long>(ours.frame_count()));
    }
}

TEST_F(VideoFiles, SeeksLandOnOpenCvsFrames) {
    for (const Clip& clip : clips()) {
        SCOPED_TRACE(clip.what);
        cv::VideoCapture theirs(clip.file.string(), cv::CAP_FFMPEG);
        FfmpegVideoFile ours(clip.file.string());
        ASSERT_TRUE(theirs.isOpened());
        ASSERT_TRUE(ours.is_opened());
        const long last = static_cast<long>(ours.frame_count()) - 1;
        // Forwards and backwards, near and far, to the first and the last frame.
        for (const long index : {5L, 1L, 0L, 33L, 17L, last, 2L, 16L, 0L}) {
            SCOPED_TRACE("frame " + std::to_string(index));
            ASSERT_TRUE(ours.seek(index));
            theirs.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(index));
            EXPECT_EQ(ours.position(), theirs.get(cv::CAP_PROP_POS_FRAMES));
            cv::Mat a;
            cv::Mat b;
            ASSERT_TRUE(ours.read(a));
            ASSERT_TRUE(theirs.read(b));
            EXPECT_EQ(differs(a, b), "");
            EXPECT_EQ(ours.position(), theirs.get(cv::CAP_PROP_POS_FRAMES));
            expect_same_time(ours, theirs);
        }
    }
}

// A stream whose pictures change size part way (two transport streams one after the other, as
// a live source that changes its resolution sends them): each frame comes at its own size, the
// same as each part read on its own. OpenCV's reader went on converting at the first size and
// gave garbled frames.
TEST_F(VideoFiles, AStreamThatChangesSizeGivesEachFrameAtItsOwnSize) {
    const struct Part {
        const char* name;
        cv::Size size;
        int frames;
    } parts[] = {{"large", cv::Size(640, 480), 20}, {"small", cv::Size(160, 90), 15}};
    const fs::path joined = dir_.path() / "joined.ts";
    std::string all_bytes;
    for (const Part& part : parts) {
        const fs::path mp4 = dir_.path() / (std::string(part.name) + ".mp4");
        const fs::path ts = dir_.path() / (std::string(part.name) + ".ts");
        write_clip(mp4, "avc1", part.size, part.frames);
        const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + mp4.string() +
                                    "' -c copy -f mpegts '" + ts.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(ts, std::ios::binary);
        all_bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(joined, std::ios::binary) << all_bytes;

    FfmpegVideoFile ours(joined.string());
    ASSERT_TRUE(ours.is_opened());
    cv::Mat a;
    cv::Mat b;
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        cv::VideoCapture alone((dir_.path() / (std::string(part.name) + ".ts")).string(),
                               cv::CAP_FFMPEG);
        for (int i = 0; i < part.frames; ++i) {
            ASSERT_TRUE(ours.read(a)) << "frame " << i;
            ASSERT_TRUE(alone.read(b)) << "frame " << i;
            ASSERT_EQ(differs(a, b), "") << "frame " << i;
        }
    }
    EXPECT_FALSE(ours.read(a));
}

TEST_F(VideoFiles, WhatIsNotAVideoDoesNotOpen) {
    const fs::path text = dir_.path() / "notes.mp4";
    {
        std::FILE* f = std::fopen(text.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a video\n", f);
        std::fclose(f);
    }
    for (const fs::path& name : {text, dir_.path() / "missing.mp4", dir_.path()}) {
        SCOPED_TRACE(name.string());
        FfmpegVideoFile file(name.string());
        EXPECT_FALSE(file.is_opened());
        cv::Mat frame;
        EXPECT_FALSE(file.read(frame));
        EXPECT_FALSE(file.seek(0));
        EXPECT_EQ(file.frame_count(), 0);
        EXPECT_EQ(file.width(), 0);
    }
}

// FFmpeg's default, and OpenCV's choice, is a decoder thread per CPU. The decoder is counted as
// the kernel sees it: the process's threads while a file plays, against those before it opened.
TEST_F(VideoFiles, AFileDecodesOnAtMostTwoThreads) {
    const fs::path file = dir_.path() / "threads.mp4";
    write_clip(file, "avc1", cv::Size(640, 480), 30);
    const int before = thread_count();
    ASSERT_GT(before, 0);
    auto device = open_video_source(file.string(), /*loop=*/true, /*paced=*/false);
    ASSERT_TRUE(device->is_opened());
    cv::Mat frame;
    int most = before;
    for (int i = 0; i < 45; ++i) {  // past the end and round again
        ASSERT_TRUE(device->read(frame));
        most = std::max(most, thread_count());
    }
    EXPECT_LE(most - before, 2);
    device->release();

    FfmpegVideoFile direct(file.string());
    ASSERT_TRUE(direct.is_opened());
    EXPECT_GE(direct.decoder_threads(), 1);
    EXPECT_LE(direct.decoder_threads(), 2);
}

}  // namespace
}  // namespace quorvane::motion
