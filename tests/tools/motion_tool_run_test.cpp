// The quorvane-motion program itself, run as a child process on real fixtures and the real
// models, with a real UDP receiver on 127.0.0.1 (label "model").
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/files.h"
#include "tests/support/fixture_photos.h"
#include "tests/support/udp_receiver.h"

namespace {

namespace fs = std::filesystem;
using quorvane::test::read_lines;

#ifndef _WIN32

struct ToolRun {
    int status = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

class MotionToolRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quorvane_tool_run_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    ToolRun run(const std::string& args, const std::string& env = {}) {
        const fs::path out = dir_ / "stdout.txt";
        const fs::path err = dir_ / "stderr.txt";
        const std::string cmd = env + (env.empty() ? "" : " ") + "QUORVANE_MODEL_DIR=" +
                                (model_dir_override_.empty() ? std::string(QUORVANE_TEST_MODEL_DIR)
                                                             : model_dir_override_) +
                                " '" + QUORVANE_MOTION_TOOL + "' " + args + " > '" + out.string() +
                                "' 2> '" + err.string() + "'";
        ToolRun r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_lines(out);
        r.err = read_lines(err);
        return r;
    }

    fs::path dir_;
    std::string model_dir_override_;
};

using Receiver = quorvane::test::UdpReceiver;

const std::regex kVectorLine(R"(\[-?\d+ -?\d+ -?\d+ -?\d+ -?[\d.e+-]+ -?[\d.e+-]+\])");
const std::regex kStatsLine(
    R"(stats: frames=(\d+) fps=[\d.]+ frame_ms_median=[\d.]+ frame_ms_p90=[\d.]+ )"
    R"(detect_ms_median=[\d.]+ landmark_ms_median=[\d.]+ detections=(\d+) )"
    R"(latency_ms_median=([\d.]+))");

// Every run on the photos reads them through the fixture helper: a photo that is not there fails
// the test with the command that fetches them, and one that is there passes unremarked.
TEST(TestPhotos, AMissingPhotoFailsTheTestWithTheCommandThatFetchesIt) {
    EXPECT_NONFATAL_FAILURE(quorvane::test::fixture_photo("no such photo.png"),
                            "is missing; run: bash scripts/fetch-fixtures.sh");
    EXPECT_TRUE(fs::exists(quorvane::test::fixture_photo("snow.jpg")));
}

TEST_F(MotionToolRun, FolderInStaticModeGivesVectorsDatagramsLandmarksAndStats) {
    const fs::path images = dir_ / "images";
    fs::create_directories(images);
    // In name order: near the camera, the tracking photo, three people, nobody.
    const std::vector<std::string> names = {"anne_helene.jpg", "pool_640x480.png", "qt-logo.jpg",
                                            "snow.jpg"};
    for (const auto& n : names) {
        fs::copy_file(quorvane::test::fixture_photo(n), images / n);
    }
    Receiver receiver;
    const fs::path jsonl = dir_ / "out.jsonl";
    const ToolRun r =
        run("--source '" + images.string() + "' --static --stats --port " +
            std::to_string(receiver.port()) + " --landmarks-out '" + jsonl.string() + "'");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), names.size());
    for (const auto& line : r.out) {
        EXPECT_TRUE(std::regex_match(line, kVectorLine)) << line;
    }
    EXPECT_EQ(r.out[3], "[0 99 0 0 0 0]");   // nobody
    EXPECT_EQ(r.out[0].substr(0, 2), "[1");  // a person square and near the camera
    EXPECT_EQ(receiver.drain(), r.out);

    const auto json = read_lines(jsonl);
    ASSERT_EQ(json.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string head = "{\"frame\": " + std::to_string(i) + ", \"source\": \"" +
                                 names[i] + "\", \"found\": " + (i == 3 ? "false" : "true");
        EXPECT_EQ(json[i].substr(0, head.size()), head);
    }
    EXPECT_NE(json[3].find("\"landmarks\": []"), std::string::npos);
    EXPECT_NE(json[1].find("\"landmarks\": [[0, "), std::string::npos);
    EXPECT_NE(json[1].find("[32, "), std::string::npos);

    ASSERT_EQ(r.err.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err[0], m, kStatsLine)) << r.err[0];
    EXPECT_EQ(m[1], "4");
    EXPECT_EQ(m[2], "4");  // static mode: detection on every frame
}

// Each landmark model finds the person of a fixture, and each gives its own landmarks: a
// --model that was ignored would repeat the full model's.
TEST_F(MotionToolRun, EachLandmarkModelRunsWhenChosen) {
    const std::string image = quorvane::test::fixture_photo("pool_640x480.png").string();
    std::map<std::string, std::string> landmarks;
    for (const char* model : {"lite", "full", "heavy"}) {
        SCOPED_TRACE(model);
        const fs::path jsonl = dir_ / (std::string(model) + ".jsonl");
        const ToolRun r = run("--source '" + image + "' --static --model " + model +
                              " --port 9 --landmarks-out '" + jsonl.string() + "'");
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.out.size(), 1u);
        const auto json = read_lines(jsonl);
        ASSERT_EQ(json.size(), 1u);
        EXPECT_NE(json[0].find("\"found\": true"), std::string::npos);
        landmarks[model] = json[0];
    }
    EXPECT_NE(landmarks["lite"], landmarks["full"]);
    EXPECT_NE(landmarks["heavy"], landmarks["full"]);
    EXPECT_NE(landmarks["lite"], landmarks["heavy"]);

    const ToolRun bad = run("--source '" + image + "' --model medium");
    EXPECT_EQ(bad.status, 2);
    ASSERT_FALSE(bad.err.empty());
    EXPECT_NE(bad.err[0].find("lite, full or heavy"), std::string::npos) << bad.err[0];
}

// Both precisions find the person of a fixture, each with its own landmarks: a --precision that
// was ignored would repeat float's. Anything else is refused with one line and status 2.
TEST_F(MotionToolRun, EachPrecisionRunsWhenChosen) {
    const std::string image = quorvane::test::fixture_photo("pool_640x480.png").string();
    std::map<std::string, std::string> landmarks;
    for (const char* precision : {"float", "int8"}) {
        SCOPED_TRACE(precision);
        const fs::path jsonl = dir_ / (std::string(precision) + ".jsonl");
        const ToolRun r = run("--source '" + image + "' --static --precision " + precision +
                              " --port 9 --landmarks-out '" + jsonl.string() + "'");
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.out.size(), 1u);
        const auto json = read_lines(jsonl);
        ASSERT_EQ(json.size(), 1u);
        EXPECT_NE(json[0].find("\"found\": true"), std::string::npos);
        landmarks[precision] = json[0];
    }
    EXPECT_NE(landmarks["int8"], landmarks["float"]);

    const ToolRun bad = run("--source '" + image + "' --precision fp16");
    EXPECT_EQ(bad.status, 2);
    ASSERT_EQ(bad.err.size(), 1u);
    EXPECT_NE(bad.err[0].find("--precision must be int8 or float, not 'fp16'"), std::string::npos)
        << bad.err[0];
}

TEST_F(MotionToolRun, VideoIsTrackedAndStopsAtTheFrameLimit) {
    const cv::Mat photo = cv::imread(quorvane::test::fixture_photo("pool_640x480.png").string());
    ASSERT_FALSE(photo.empty());
    const fs::path video = dir_ / "walk.avi";
    cv::VideoWriter writer(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           photo.size());
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 10; ++i) {
        const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2 * i, 0, 1, 0);
        cv::Mat frame;
        cv::warpAffine(photo, frame, m, photo.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        writer.write(frame);
    }
    writer.release();

    // Never the game's port: a test of the launcher may be listening there.
    Receiver sink;
    const std::string port = " --port " + std::to_string(sink.port());
    const ToolRun limited = run("--source '" + video.string() + "' --max-frames 6 --stats" + port);
    ASSERT_EQ(limited.status, 0);
    EXPECT_EQ(limited.out.size(), 6u);
    ASSERT_EQ(limited.err.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(limited.err[0], m, kStatsLine)) << limited.err[0];
    EXPECT_EQ(m[1], "6");
    EXPECT_EQ(m[2], "1");  // video mode: detection on the first frame only

    const ToolRun whole = run("--source '" + video.string() + "'" + port);
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out.size(), 10u);  // ends with the file
    EXPECT_TRUE(whole.err.empty());
}

// A grey clip with a white block at the left edge, at 25 frames a second.
void write_marked_clip(const fs::path& file, int frames, cv::Size size, bool noise = false) {
    cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, size);
    ASSERT_TRUE(writer.isOpened());
    cv::Mat frame(size, CV_8UC3);
    for (int i = 0; i < frames; ++i) {
        if (noise) {
            cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
        } else {
            frame.setTo(cv::Scalar::all(128));
        }
        frame(cv::Rect(0, size.height / 2 - 20, 40, 40)).setTo(cv::Scalar::all(255));
        writer.write(frame);
    }
}

double mean_grey(const cv::Mat& frame, const cv::Rect& area) {
    return cv::mean(frame(area))[1];
}

// What the player saw, as a video: every analysed frame, mirrored, at the source's rate, with
// the rate and latency figures from the second frame on; and the latency in the statistics.
TEST_F(MotionToolRun, AnnotatedFramesAreRecordedAtTheSourcesRate) {
    constexpr int kFrames = 12;
    const cv::Size size(640, 480);
    const fs::path clip = dir_ / "marked.avi";
    write_marked_clip(clip, kFrames, size);
    const fs::path video = dir_ / "seen.mp4";
    const fs::path jsonl = dir_ / "seen.jsonl";
    Receiver receiver;
    const ToolRun r =
        run("--source '" + clip.string() + "' --stats --port " + std::to_string(receiver.port()) +
            " --annotated-out '" + video.string() + "' --landmarks-out '" + jsonl.string() + "'");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(read_lines(jsonl).size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(r.err.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err[0], m, kStatsLine)) << r.err[0];
    EXPECT_GT(std::stod(m[3]), 0.0);

    cv::VideoCapture in(video.string());
    ASSERT_TRUE(in.isOpened());
    EXPECT_DOUBLE_EQ(in.get(cv::CAP_PROP_FPS), 25.0);
    EXPECT_EQ(in.get(cv::CAP_PROP_FRAME_COUNT), kFrames);
    const cv::Rect marker_right(size.width - 35, size.height / 2 - 15, 30, 30);
    const cv::Rect marker_left(5, size.height / 2 - 15, 30, 30);
    const cv::Rect overlay(0, 0, 120, 30);  // inside the figures' band at 480 rows
    std::vector<cv::Mat> frames;
    for (cv::Mat frame; in.read(frame);) {
        frames.push_back(frame.clone());
    }
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const cv::Mat& f = frames[i];
        ASSERT_EQ(f.size(), size);
        // Mirrored: the block from the left edge is at the right edge.
        EXPECT_GT(mean_grey(f, marker_right), 230) << "frame " << i;
        EXPECT_NEAR(mean_grey(f, marker_left), 128, 15) << "frame " << i;
        double lo = 0, hi = 0;
        cv::Mat band;
        cv::extractChannel(f(overlay), band, 1);
        cv::minMaxLoc(band, &lo, &hi);
        if (i == 0) {
            // Nothing is measured before the first frame's datagram.
            EXPECT_NEAR(mean_grey(f, overlay), 128, 15);
        } else {
            EXPECT_LT(lo, 80) << "frame " << i;   // the darkened band
            EXPECT_GT(hi, 200) << "frame " << i;  // the white figures
        }
    }

    // Still images: one frame a second, the size of the first image.
    const fs::path images = dir_ / "images";
    fs::create_directories(images);
    for (const char* name : {"anne_helene.jpg", "qt-logo.jpg"}) {
        fs::copy_file(quorvane::test::fixture_photo(name), images / name);
    }
    const fs::path stills = dir_ / "stills.mp4";
    const ToolRun s =
        run("--source '" + images.string() + "' --static --port " +
            std::to_string(receiver.port()) + " --annotated-out '" + stills.string() + "'");
    ASSERT_EQ(s.status, 0);
    cv::VideoCapture still(stills.string());
    ASSERT_TRUE(still.isOpened());
    EXPECT_DOUBLE_EQ(still.get(cv::CAP_PROP_FPS), 1.0);
    EXPECT_EQ(still.get(cv::CAP_PROP_FRAME_COUNT), 2);
    EXPECT_EQ(still.get(cv::CAP_PROP_FRAME_WIDTH), 400);  // anne_helene.jpg is 400 x 600
    EXPECT_EQ(still.get(cv::CAP_PROP_FRAME_HEIGHT), 600);
}

// A video that stops growing during the run (here a file size limit; a full disk alike) ends the
// run with one line and status 1; the vectors still all go out.
TEST_F(MotionToolRun, RecordingThatFailsDuringTheRunEndsWithStatusOne) {
    constexpr int kFrames = 30;
    const fs::path clip = dir_ / "noise.avi";
    write_marked_clip(clip, kFrames, cv::Size(320, 240), /*noise=*/true);
    const fs::path video = dir_ / "cut.mp4";
    Receiver sink;
    // The shell ignores the file size signal, so writes past the limit fail instead.
    const ToolRun r = run("--source '" + clip.string() + "' --port " + std::to_string(sink.port()) +
                              " --annotated-out '" + video.string() + "'",
                          "trap '' XFSZ; ulimit -f 64;");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(r.err.size(), 1u);
    EXPECT_NE(r.err[0].find("writing the video " + video.string() + " failed"), std::string::npos)
        << r.err[0];
}

// A reader that goes away (quorvane-motion | head -3) ends the run as Ctrl+C does: status 0,
// the statistics line, and outputs that hold every analysed frame.
TEST_F(MotionToolRun, ReaderThatGoesAwayEndsTheRunLikeAnInterrupt) {
    constexpr int kFrames = 200;
    const fs::path clip = dir_ / "long.avi";
    write_marked_clip(clip, kFrames, cv::Size(320, 240));
    const fs::path video = dir_ / "seen.mp4";
    const fs::path jsonl = dir_ / "seen.jsonl";
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    const fs::path status = dir_ / "status.txt";
    Receiver sink;
    const std::string cmd = "( QUORVANE_MODEL_DIR='" + std::string(QUORVANE_TEST_MODEL_DIR) +
                            "' '" + QUORVANE_MOTION_TOOL + "' --source '" + clip.string() +
                            "' --stats --port " + std::to_string(sink.port()) +
                            " --annotated-out '" + video.string() + "' --landmarks-out '" +
                            jsonl.string() + "' 2> '" + err.string() + "'; echo $? > '" +
                            status.string() + "' ) | head -3 > '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto status_lines = read_lines(status);
    ASSERT_EQ(status_lines.size(), 1u);
    EXPECT_EQ(status_lines[0], "0");
    EXPECT_EQ(read_lines(out).size(), 3u);
    const auto errors = read_lines(err);
    ASSERT_EQ(errors.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(errors[0], m, kStatsLine)) << errors[0];
    const int frames = std::stoi(m[1]);
    EXPECT_GE(frames, 3);
    EXPECT_LT(frames, kFrames);
    EXPECT_EQ(read_lines(jsonl).size(), static_cast<std::size_t>(frames));
    cv::VideoCapture in(video.string());
    ASSERT_TRUE(in.isOpened());
    EXPECT_EQ(in.get(cv::CAP_PROP_FRAME_COUNT), frames);
    cv::Mat first;
    EXPECT_TRUE(in.read(first));
}

// A recorded clip replays to the same vectors and landmarks every time: the tracking and the
// smoothing filters run on each frame's position in the stream, not on the wall clock.
TEST_F(MotionToolRun, ReplayedClipGivesTheSameVectorsAndLandmarksEveryTime) {
    const cv::Mat photo = cv::imread(quorvane::test::fixture_photo("pool_640x480.png").string());
    ASSERT_FALSE(photo.empty());
    const fs::path clip = dir_ / "walk.avi";
    {
        cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               photo.size());
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 20; ++i) {  // the person drifts sideways, 4 px a frame
            const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 4 * i - 40, 0, 1, 0);
            cv::Mat frame;
            cv::warpAffine(photo, frame, shift, photo.size());
            writer.write(frame);
        }
    }
    Receiver sink;
    std::vector<std::string> landmarks[2];
    std::vector<std::string> vectors[2];
    for (int run_index = 0; run_index < 2; ++run_index) {
        const fs::path jsonl = dir_ / ("run" + std::to_string(run_index) + ".jsonl");
        // A busy machine in one of the runs: the wall clock between frames differs.
        const ToolRun r =
            run("--source '" + clip.string() + "' --port " + std::to_string(sink.port()) +
                " --landmarks-out '" + jsonl.string() + "'" +
                (run_index == 1 ? " --annotated-out '" + (dir_ / "slow.mp4").string() + "'" : ""));
        ASSERT_EQ(r.status, 0);
        vectors[run_index] = r.out;
        landmarks[run_index] = read_lines(jsonl);
    }
    ASSERT_EQ(vectors[0].size(), 20u);
    EXPECT_EQ(vectors[0], vectors[1]);
    ASSERT_EQ(landmarks[0].size(), 20u);
    EXPECT_NE(landmarks[0][19].find("\"found\": true"), std::string::npos);
    for (std::size_t i = 0; i < landmarks[0].size(); ++i) {
        EXPECT_TRUE(landmarks[0][i] == landmarks[1][i]) << "frame " << i;
    }
}

// Without --annotated-out nothing is drawn on the frames; the vectors and the landmarks are the
// same, byte for byte, as with it, on the demo clip (tracked and --static) and on the test photos.
TEST_F(MotionToolRun, VectorsAndLandmarksAreTheSameWithAndWithoutTheAnnotatedVideo) {
    const std::string clip = QUORVANE_DEMO_CLIP;
    ASSERT_TRUE(fs::is_regular_file(clip)) << clip << " is made by the build";
    const std::string photos = quorvane::test::fixture_photo_dir().string();
    const struct {
        const char* name;
        std::string args;
        std::size_t frames;
    } cases[] = {
        {"demo clip", "--source '" + clip + "'", 60},
        {"demo clip, static", "--static --source '" + clip + "'", 60},
        {"photos", "--source '" + photos + "'", 0},
        {"photos, static", "--static --source '" + photos + "'", 0},
    };
    Receiver sink;
    for (const auto& c : cases) {
        std::vector<std::string> vectors[2];
        std::vector<std::string> landmarks[2];
        for (const bool annotated : {false, true}) {
            const fs::path jsonl = dir_ / (annotated ? "annotated.jsonl" : "plain.jsonl");
            const fs::path video = dir_ / "annotated.mp4";
            const ToolRun r = run(c.args + " --port " + std::to_string(sink.port()) +
                                  " --landmarks-out '" + jsonl.string() + "'" +
                                  (annotated ? " --annotated-out '" + video.string() + "'" : ""));
            ASSERT_EQ(r.status, 0) << c.name;
            vectors[annotated] = r.out;
            landmarks[annotated] = read_lines(jsonl);
            if (annotated) {
                EXPECT_GT(fs::file_size(video), 0u) << c.name;
                fs::remove(video);
            }
        }
        if (c.frames) {
            EXPECT_EQ(vectors[0].size(), c.frames) << c.name;
        }
        ASSERT_FALSE(vectors[0].empty()) << c.name;
        EXPECT_EQ(landmarks[0].size(), vectors[0].size()) << c.name;
        const auto found = std::count_if(landmarks[0].begin(), landmarks[0].end(), [](auto& l) {
            return l.find("\"found\": true") != std::string::npos;
        });
        EXPECT_GT(found, 0) << c.name;
        EXPECT_TRUE(vectors[0] == vectors[1]) << c.name;
        ASSERT_EQ(landmarks[0].size(), landmarks[1].size()) << c.name;
        for (std::size_t i = 0; i < landmarks[0].size(); ++i) {
            EXPECT_TRUE(landmarks[0][i] == landmarks[1][i]) << c.name << ", frame " << i;
        }
    }
}

// Ctrl+C ends a run cleanly: the frames so far are emitted and the statistics still printed.
TEST_F(MotionToolRun, InterruptEndsTheRunWithItsStatistics) {
    constexpr int kFrames = 1500;
    const fs::path video = dir_ / "long.avi";
    {
        const cv::Mat full = cv::imread(quorvane::test::fixture_photo("pool_640x480.png").string());
        ASSERT_FALSE(full.empty());
        cv::Mat photo;
        cv::resize(full, photo, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
        cv::VideoWriter writer(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               photo.size());
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < kFrames; ++i) {
            writer.write(photo);
        }
    }
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    Receiver sink;
    const std::string cmd = "QUORVANE_MODEL_DIR='" + std::string(QUORVANE_TEST_MODEL_DIR) + "' '" +
                            QUORVANE_MOTION_TOOL + "' --source '" + video.string() +
                            "' --stats --port " + std::to_string(sink.port()) + " > '" +
                            out.string() + "' 2> '" + err.string() +
                            "' & pid=$!; n=0; "
                            // The interrupt comes once frames flow (at most 30 s of waiting).
                            "while [ ! -s '" +
                            out.string() +
                            "' ] && [ $n -lt 600 ]; do "
                            "sleep 0.05; n=$((n+1)); done; sleep 0.3; kill -INT $pid; wait $pid";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const auto lines = read_lines(out);
    EXPECT_GT(lines.size(), 0u);
    EXPECT_LT(lines.size(), static_cast<std::size_t>(kFrames));
    const auto errors = read_lines(err);
    ASSERT_EQ(errors.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(errors[0], m, kStatsLine)) << errors[0];
    EXPECT_EQ(m[1], std::to_string(lines.size()));
}

TEST_F(MotionToolRun, FailuresGiveOneLineOnStandardErrorAndStatusTwo) {
    const std::string photo = quorvane::test::fixture_photo("pool_640x480.png").string();
    struct Case {
        std::string args;
        std::string says;
        bool without_models;
    } cases[] = {
        {"--frobnicate", "unknown option", false},
        {"--port 70000", "--port", false},
        {"--source '" + photo + "' --host 300.1.1.1", "not an IPv4 address", false},
        {"--source '" + photo + "' --host ::1", "IPv6", false},
        {"--source '" + photo + "' --host 255.255.255.255", "cannot be sent", false},
        {"--source '" + (dir_ / "missing.mp4").string() + "'", "does not exist", false},
        {"--source '" + (dir_ / "missing.png").string() + "'", "does not exist", false},
        {"--source '" + dir_.string() + "'", "holds no images", false},
        {"--source '" + photo + "'", "pose_detection.tflite", true},
        {"--source '" + photo + "' --annotated-out '" + (dir_ / "no" / "x.mp4").string() + "'",
         "cannot write the video", false},
        {"--source '" + photo + "' --annotated-out '" + (dir_ / "x.unknown").string() + "'",
         "cannot write the video", false},
        {"--source '" + photo + "' --annotated-out '" + photo + "'", "is the source itself", false},
        {"--source '" + photo + "' --landmarks-out '" + photo + "'", "is the source itself", false},
    };
    for (const Case& c : cases) {
        model_dir_override_ = c.without_models ? (dir_ / "no-models").string() : "";
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args;
        ASSERT_EQ(r.err.size(), 1u) << c.args;
        EXPECT_NE(r.err[0].find(c.says), std::string::npos) << r.err[0];
        if (c.without_models) {
            EXPECT_NE(r.err[0].find("fetch-models.sh"), std::string::npos) << r.err[0];
        }
    }
}

// A recording the encoder cannot make names the encoder's size limit, before any frame.
TEST_F(MotionToolRun, RecordingBeyondTheEncodersSizeNamesTheLimit) {
    const fs::path wide = dir_ / "wide.png";
    ASSERT_TRUE(cv::imwrite(wide.string(), cv::Mat(64, 8200, CV_8UC3, cv::Scalar::all(90))));
    const fs::path video = dir_ / "wide.mp4";
    const ToolRun r =
        run("--source '" + wide.string() + "' --annotated-out '" + video.string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    ASSERT_EQ(r.err.size(), 1u);
    EXPECT_NE(r.err[0].find("8200x64 frames"), std::string::npos) << r.err[0];
    EXPECT_NE(r.err[0].find("at most 8190 pixels a side"), std::string::npos) << r.err[0];
    EXPECT_FALSE(fs::exists(video));
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint32_t crc32(const unsigned char* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

// A small PNG whose header announces width x height (with a valid checksum): what a hostile file
// of a few bytes that decodes to gigabytes looks like to the decoder.
void write_png_claiming(const fs::path& file, std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(2, 2, CV_8UC1, cv::Scalar::all(0)), png));
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = crc32(png.data() + 12, 17);  // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Images: a folder with nothing readable is refused like one unreadable image; an image whose
// header announces more than the limit is refused or passed over before it is decoded; what
// the image libraries say about a damaged file never adds a line.
TEST_F(MotionToolRun, UnreadableHugeAndDamagedImagesGiveOneLineEach) {
    const fs::path data = quorvane::test::fixture_photo_dir();
    const fs::path huge = dir_ / "huge.png";
    write_png_claiming(huge, 20000, 20000);
    const fs::path broken = dir_ / "broken";
    fs::create_directories(broken);
    std::ofstream(broken / "a.png") << "not an image";
    write_png_claiming(broken / "b.png", 20000, 20000);
    {
        const auto r = run("--source '" + huge.string() + "'");
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.err.size(), 1u);
        EXPECT_NE(r.err[0].find("20000x20000 pixels, more than the engine's limit"),
                  std::string::npos)
            << r.err[0];
    }
    {
        const auto r = run("--source '" + broken.string() + "' --static");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        ASSERT_EQ(r.err.size(), 1u);
        EXPECT_NE(r.err[0].find("no image in the folder"), std::string::npos) << r.err[0];
    }
    // Beside readable images: the huge one is passed over with its reason, and a truncated JPEG
    // (libjpeg: "Premature end of JPEG file") is analysed without any line of its own.
    const fs::path mixed = dir_ / "mixed";
    fs::create_directories(mixed);
    fs::copy_file(data / "anne_helene.jpg", mixed / "a.jpg");
    fs::copy_file(huge, mixed / "b.png");
    {
        const std::string whole = file_text(data / "qt-logo.jpg");
        std::ofstream(mixed / "c.jpg", std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    Receiver sink;
    const auto r =
        run("--source '" + mixed.string() + "' --static --port " + std::to_string(sink.port()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 2u);
    ASSERT_EQ(r.err.size(), 1u) << (r.err.size() > 1 ? r.err[1] : "");
    EXPECT_NE(r.err[0].find("skipped " + (mixed / "b.png").string() + ": 20000x20000 pixels"),
              std::string::npos)
        << r.err[0];
}

// An output aimed at a file the run reads (through any name the file system gives it) is refused
// before anything is written, and a refused run leaves every existing output as it was.
TEST_F(MotionToolRun, RefusedRunsLeaveEveryFileAsItWas) {
    const fs::path data = quorvane::test::fixture_photo_dir();
    const fs::path photo = dir_ / "photo.jpg";
    fs::copy_file(data / "qt-logo.jpg", photo);
    const fs::path folder = dir_ / "folder";
    fs::create_directories(folder);
    fs::copy_file(data / "snow.jpg", folder / "a.jpg");
    fs::copy_file(data / "anne_helene.jpg", folder / "b.jpg");
    const fs::path models = dir_ / "models";
    fs::create_directories(models);
    for (const char* name : {"pose_detection.tflite", "pose_landmark_full.tflite"}) {
        fs::copy_file(fs::path(QUORVANE_TEST_MODEL_DIR) / name, models / name);
    }
    fs::create_symlink(photo, dir_ / "photo-link.jpg");
    fs::create_hard_link(photo, dir_ / "photo-hard.jpg");
    fs::create_symlink(folder / "b.jpg", dir_ / "b-link.jpg");
    const fs::path kept = dir_ / "kept.jsonl";
    const fs::path kept_video = dir_ / "kept.mp4";
    const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };

    struct Case {
        std::string args;
        std::string says;
        bool without_models = false;
    } cases[] = {
        {"--source " + q(photo) + " --landmarks-out " + q(dir_ / "photo-link.jpg"),
         "is the source itself"},
        {"--source " + q(photo) + " --annotated-out " + q(dir_ / "photo-hard.jpg"),
         "is the source itself"},
        {"--source " + q(folder) + " --landmarks-out " + q(folder / "a.jpg"),
         "which the run reads"},
        {"--source " + q(folder) + " --annotated-out " + q(dir_ / "b-link.jpg"),
         "which the run reads"},
        {"--source " + q(photo) + " --landmarks-out " + q(models / "pose_detection.tflite"),
         "which the run reads"},
        {"--source " + q(photo) + " --landmarks-out " + q(kept_video) + " --annotated-out " +
             q(dir_ / "." / "kept.mp4"),
         "name the same file"},
        // Refused after the outputs were named: they must not have been emptied or created.
        {"--source " + q(photo) + " --landmarks-out " + q(kept) + " --annotated-out " +
             q(kept_video),
         "pose_detection.tflite", true},
        {"--source " + q(dir_ / "missing.jpg") + " --landmarks-out " + q(kept) +
             " --annotated-out " + q(kept_video),
         "does not exist"},
        {"--source " + q(photo) + " --landmarks-out " + q(kept) + " --annotated-out " +
             q(dir_ / "new.mp4") + " --port 0",
         "--port"},
        {"--source " + q(photo) + " --landmarks-out " + q(dir_ / "new.jsonl") +
             " --annotated-out " + q(dir_ / "no" / "x.mp4"),
         "cannot write the video"},
    };
    std::vector<std::pair<fs::path, std::string>> files;
    for (const fs::path& f :
         {photo, folder / "a.jpg", folder / "b.jpg", models / "pose_detection.tflite",
          models / "pose_landmark_full.tflite"}) {
        files.emplace_back(f, file_text(f));
    }
    for (const Case& c : cases) {
        std::ofstream(kept) << "earlier landmarks\n";
        std::ofstream(kept_video) << "earlier video\n";
        model_dir_override_ = c.without_models ? (dir_ / "no-models").string() : models.string();
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args;
        ASSERT_EQ(r.err.size(), 1u) << c.args;
        EXPECT_NE(r.err[0].find(c.says), std::string::npos) << r.err[0];
        for (const auto& [file, text] : files) {
            EXPECT_TRUE(file_text(file) == text) << file << " changed by " << c.args;
        }
        EXPECT_EQ(file_text(kept), "earlier landmarks\n") << c.args;
        EXPECT_EQ(file_text(kept_video), "earlier video\n") << c.args;
        EXPECT_FALSE(fs::exists(dir_ / "new.jsonl")) << c.args;
        EXPECT_FALSE(fs::exists(dir_ / "new.mp4")) << c.args;
    }
}

#endif  // _WIN32

}  // namespace
