// The headless engine's library (quorvane_motion_tool): options, sources, statistics and the
// landmarks line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <string>
#include <vector>

#include "annotated_video.h"
#include "frame_sources.h"
#include "motion/udp_sender.h"
#include "motion_options.h"
#include "run_report.h"
#include "tests/support/files.h"

namespace quorvane::tools {
namespace {

namespace fs = std::filesystem;

ParsedOptions parse(std::vector<std::string> args) {
    return parse_motion_options(args);
}

TEST(MotionOptions, DefaultsAndEveryOption) {
    const MotionOptions d = parse({}).options;
    EXPECT_EQ(d.source, "0");
    EXPECT_EQ(d.host, "127.0.0.1");
    EXPECT_EQ(d.port, 5005);
    EXPECT_FALSE(d.static_mode || d.stats || d.help || d.version || d.max_frames);
    EXPECT_TRUE(d.landmarks_out.empty());
    EXPECT_TRUE(d.annotated_out.empty());
    EXPECT_EQ(d.model, "full");
    for (const char* m : {"lite", "full", "heavy"}) {
        EXPECT_EQ(parse({"--model", m}).options.model, m);
    }
    EXPECT_EQ(d.precision, "float");
    for (const char* p : {"int8", "float"}) {
        EXPECT_EQ(parse({"--precision", p}).options.precision, p);
    }
    EXPECT_EQ(parse({"--precision=int8"}).options.precision, "int8");
    EXPECT_EQ(d.threads, 1);
    EXPECT_EQ(parse({"--threads", "4"}).options.threads, 4);
    EXPECT_EQ(parse({"--threads=64"}).options.threads, 64);

    const ParsedOptions p = parse({"--source", "clip.mp4", "--static", "--host", "10.0.0.2",
                                   "--port=6000", "--max-frames", "12", "--landmarks-out",
                                   "out.jsonl", "--stats", "--annotated-out=seen.mp4"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.source, "clip.mp4");
    EXPECT_TRUE(p.options.static_mode);
    EXPECT_EQ(p.options.host, "10.0.0.2");
    EXPECT_EQ(p.options.port, 6000);
    EXPECT_EQ(p.options.max_frames, 12);
    EXPECT_EQ(p.options.landmarks_out, "out.jsonl");
    EXPECT_EQ(p.options.annotated_out, "seen.mp4");
    EXPECT_TRUE(p.options.stats);
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);
}

TEST(MotionOptions, BadCommandLinesAreRejectedWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"extra"},
        {"--port"},
        {"--port", "0"},
        {"--port", "65536"},
        {"--port", "50a"},
        {"--port", "-5"},
        {"--max-frames", "0"},
        {"--max-frames", "1.5"},
        {"--source", ""},
        {"--host", ""},
        {"--static=1"},
        {"--landmarks-out"},
        {"--annotated-out"},
        {"--annotated-out="},
        {"--host", "a b"},
        {"--model"},
        {"--model", "Full"},
        {"--model", "medium"},
        {"--precision"},
        {"--precision", "INT8"},
        {"--precision", "fp16"},
        {"--precision", ""},
        {"--threads"},
        {"--threads", "0"},
        {"--threads", "65"},
        {"--threads", "2x"},
    };
    for (const auto& args : bad) {
        EXPECT_FALSE(parse(args).error.empty())
            << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
    EXPECT_NE(parse({"--port", "0"}).error.find("1 to 65535"), std::string::npos);
    EXPECT_NE(parse({"--model", "medium"}).error.find("lite, full or heavy"), std::string::npos);
    EXPECT_NE(parse({"--threads", "0"}).error.find("1 to 64"), std::string::npos);
    EXPECT_EQ(parse({"--precision", "fp16"}).error,
              "--precision must be int8 or float, not 'fp16'");
    // An argument's control bytes cannot break the one-line error.
    EXPECT_EQ(parse({"--port", "50\n06"}).error,
              "--port must be a whole number from 1 to 65535, not '50\\x0a06'");
    EXPECT_EQ(parse({"a\r\x1b[2Jb"}).error.find_first_of("\r\n\x1b"), std::string::npos);
}

// --host takes what the datagrams can reach: an IPv4 address or a name with one.
TEST(Destination, OnlyUsableIpv4DestinationsAreAccepted) {
    for (const char* host : {"127.0.0.1", "localhost", "127.1.2.3"}) {
        EXPECT_EQ(motion::ipv4_destination_problem(host, 5005), "") << host;
    }
    const struct {
        const char* host;
        const char* says;
    } refused[] = {
        {"256.0.0.1", "not an IPv4 address"},   {"127.0.0.1.5", "not an IPv4 address"},
        {"1.2.3", "not an IPv4 address"},       {"127.0.0.1:5005", "port with --port"},
        {"localhost:5005", "port with --port"}, {"::1", "IPv6"},
        {"[::1]", "port with --port"},          {"no-such-host.invalid", "does not resolve"},
        {"255.255.255.255", "cannot be sent"},  {"", "needs an IPv4 address"},
    };
    for (const auto& c : refused) {
        const std::string problem = motion::ipv4_destination_problem(c.host, 5005);
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.host << ": " << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}

TEST(Sources, KindFromTheText) {
    const quorvane::test::TempDir folder("sources-kind");
    const fs::path& dir = folder.path();
    EXPECT_EQ(classify_source("0").kind, SourceKind::kCamera);
    EXPECT_EQ(classify_source("12").camera_index, 12);
    EXPECT_EQ(classify_source(dir.string()).kind, SourceKind::kFolder);
    EXPECT_EQ(classify_source("a/photo.JPG").kind, SourceKind::kImage);
    EXPECT_EQ(classify_source("b.png").kind, SourceKind::kImage);
    EXPECT_EQ(classify_source("clip.mp4").kind, SourceKind::kVideo);
    EXPECT_EQ(classify_source("rtsp://host/stream").kind, SourceKind::kVideo);
    EXPECT_EQ(classify_source("-1").kind, SourceKind::kVideo);  // not a camera index
}

TEST(Sources, FolderPlaysImagesInNameOrderAndPassesOverBrokenOnes) {
    const quorvane::test::TempDir folder("sources-folder");
    const fs::path& dir = folder.path();
    const cv::Mat small(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::imwrite((dir / "b.png").string(), small);
    cv::imwrite((dir / "a.png").string(), small);
    cv::imwrite((dir / "c.bmp").string(), cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9)));
    std::ofstream(dir / "bb.jpg") << "not an image";
    std::ofstream(dir / "notes.txt") << "ignored";
    const auto images = folder_images(dir);
    ASSERT_EQ(images.size(), 4u);
    std::vector<std::string> skipped;
    ImageSequenceDevice device(
        images, [&](const fs::path& p) { skipped.push_back(p.filename().string()); });
    std::vector<std::string> names;
    cv::Mat frame;
    while (device.read(frame)) {
        names.push_back(device.current_name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png", "c.bmp"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"bb.jpg"}));
    EXPECT_TRUE(device.at_end());
    EXPECT_EQ(device.frame_width(), 8);
}

// The size in the header of every format whose header the engine reads, without decoding.
TEST(Sources, ImageSizeIsReadFromTheHeader) {
    const quorvane::test::TempDir folder("sources-headers");
    const fs::path& dir = folder.path();
    const cv::Mat image(37, 53, CV_8UC3, cv::Scalar(10, 200, 30));
    for (const char* ext :
         {".png", ".jpg", ".bmp", ".webp", ".tif", ".ppm", ".pgm", ".pbm", ".sr"}) {
#ifdef _WIN32
        // The Windows build's OpenCV has no WebP, TIFF or Sun raster codec to write the file.
        if (std::string(ext) == ".webp" || std::string(ext) == ".tif" ||
            std::string(ext) == ".sr") {
            continue;
        }
#endif
        const fs::path file = dir / (std::string("image") + ext);
        const bool grey = std::string(ext) == ".pgm" || std::string(ext) == ".pbm";
        cv::Mat written = image;
        if (grey) {
            cv::extractChannel(image, written, 1);
        }
        ASSERT_TRUE(cv::imwrite(file.string(), written)) << ext;
        const auto size = image_header_size(file);
        ASSERT_TRUE(size.has_value()) << ext;
        EXPECT_EQ(size->width, 53) << ext;
        EXPECT_EQ(size->height, 37) << ext;
    }
    std::ofstream(dir / "text.png") << "not an image";
    EXPECT_FALSE(image_header_size(dir / "text.png").has_value());
    EXPECT_FALSE(image_header_size(dir / "missing.png").has_value());
    EXPECT_EQ(frame_size_problem(8192, 6144), "");
    EXPECT_NE(frame_size_problem(8192, 6145).find("limit"), std::string::npos);
    EXPECT_NE(frame_size_problem(20000, 20000).find("20000x20000"), std::string::npos);
    EXPECT_NE(frame_size_problem(4294967295LL, 4294967295LL), "");
}

TEST(RunStats, LineFormatMediansAndDetections) {
    RunStats s;
    s.add_frame(10, {5, 4, true}, 11);
    s.add_frame(20, {0, 6, false}, 19.5);
    s.add_frame(30, {0, 8, false}, 400);  // one slow frame does not move the median
    s.add_frame(40, {7, 0, true}, 18);    // detection found nobody: no landmark stage
    const std::string line = s.line(2.0);
    // The latency comes last: readers of the earlier fields are not disturbed.
    EXPECT_EQ(line,
              "stats: frames=4 fps=2.0 frame_ms_median=25.00 frame_ms_p90=37.00 "
              "detect_ms_median=6.00 landmark_ms_median=6.00 detections=2 "
              "latency_ms_median=18.75");
    EXPECT_EQ(RunStats().line(0),
              "stats: frames=0 fps=0.0 frame_ms_median=0.00 "
              "frame_ms_p90=0.00 detect_ms_median=0.00 "
              "landmark_ms_median=0.00 detections=0 latency_ms_median=0.00");
    EXPECT_DOUBLE_EQ(percentile({3, 1, 2}, 0.5), 2);
}

// A day-long run from a camera: the statistics keep the same memory after a million frames as
// after half a million, and their percentiles stay within the histogram's bucket width.
TEST(RunStats, MemoryStopsGrowingAndPercentilesStayClose) {
    RunStats s;
    // Frame times spread evenly over 10..30 ms (median 20, p90 28), in a scrambled order.
    auto frame_ms = [](long long i) {
        return 10.0 + 20.0 * static_cast<double>((i * 7919) % 100000) / 99999.0;
    };
    std::size_t held_early = 0;
    constexpr long long kFrames = 1'000'000;
    for (long long i = 0; i < kFrames; ++i) {
        s.add_frame(frame_ms(i), {i % 100 == 0 ? 15.0 : 0.0, 12.0, i % 100 == 0}, 18.0);
        if (i == kFrames / 2) {
            held_early = s.held_bytes();
        }
    }
    EXPECT_EQ(s.held_bytes(), held_early);
    EXPECT_LT(held_early, std::size_t{512} * 1024);
    std::smatch m;
    const std::string line = s.line(1000.0);
    ASSERT_TRUE(std::regex_match(
        line, m,
        std::regex(R"(stats: frames=1000000 fps=1000\.0 frame_ms_median=([\d.]+) )"
                   R"(frame_ms_p90=([\d.]+) detect_ms_median=([\d.]+) landmark_ms_median=([\d.]+) )"
                   R"(detections=10000 latency_ms_median=([\d.]+))")))
        << line;
    EXPECT_NEAR(std::stod(m[1]), 20.0, 20.0 * 0.002);
    EXPECT_NEAR(std::stod(m[2]), 28.0, 28.0 * 0.002);
    EXPECT_NEAR(std::stod(m[3]), 15.0, 15.0 * 0.002);
    EXPECT_NEAR(std::stod(m[4]), 12.0, 12.0 * 0.002);
    EXPECT_NEAR(std::stod(m[5]), 18.0, 18.0 * 0.002);

    // Zero and huge samples land in the end buckets instead of anywhere outside.
    BoundedSamples edges;
    for (std::size_t i = 0; i <= BoundedSamples::kExact; ++i) {
        edges.add(i % 2 ? 0.0 : 1e12);
    }
    EXPECT_EQ(edges.percentile(0.0), 0.0);
    EXPECT_GT(edges.percentile(1.0), 1e4);  // the last bucket: about three hours in ms
}

TEST(AnnotatedVideo, RateAndSizeOfTheRecording) {
    struct Case {
        SourceKind kind;
        double source_fps;
        double fps;
    } cases[] = {
        {SourceKind::kVideo, 25, 25},   {SourceKind::kCamera, 29.97, 29.97},
        {SourceKind::kCamera, 0, 30},   {SourceKind::kVideo, -1, 30},
        {SourceKind::kVideo, 1000, 30}, {SourceKind::kVideo, std::nan(""), 30},
        {SourceKind::kImage, 25, 1},    {SourceKind::kFolder, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(recording_fps(c.kind, c.source_fps), c.fps) << c.source_fps;
    }
    EXPECT_EQ(recording_size({640, 480}), cv::Size(640, 480));
    EXPECT_EQ(recording_size({640, 427}), cv::Size(640, 426));
    EXPECT_EQ(recording_size({333, 251}), cv::Size(332, 250));
    EXPECT_EQ(recording_size({0, 0}), cv::Size(640, 480));
    EXPECT_EQ(recording_size({1, 480}), cv::Size(640, 480));
}

TEST(AnnotatedVideo, FramesAreFittedToTheVideoSize) {
    const cv::Size video(64, 48);
    // Its own size: the frame as it is.
    cv::Mat same(video, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat kept = fit_to_video(same, video);
    EXPECT_EQ(kept.data, same.data);
    // One larger (an odd size): the last row and column are dropped, nothing is scaled.
    cv::Mat odd(49, 65, CV_8UC3, cv::Scalar(0, 0, 0));
    odd.at<cv::Vec3b>(47, 63) = {255, 255, 255};
    const cv::Mat trimmed = fit_to_video(odd, video);
    ASSERT_EQ(trimmed.size(), video);
    EXPECT_EQ(trimmed.at<cv::Vec3b>(47, 63), cv::Vec3b(255, 255, 255));
    // Another shape: scaled to fit, centred between black borders.
    const cv::Mat tall(100, 50, CV_8UC3, cv::Scalar(200, 200, 200));
    const cv::Mat fitted = fit_to_video(tall, video);
    ASSERT_EQ(fitted.size(), video);
    EXPECT_EQ(fitted.at<cv::Vec3b>(24, 32), cv::Vec3b(200, 200, 200));
    EXPECT_EQ(fitted.at<cv::Vec3b>(24, 2), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(fitted.at<cv::Vec3b>(24, 61), cv::Vec3b(0, 0, 0));
    // Grey, four-channel and empty frames become three-channel frames of the video's size.
    for (const cv::Mat& m : {cv::Mat(48, 64, CV_8UC1, cv::Scalar(7)),
                             cv::Mat(48, 64, CV_8UC4, cv::Scalar(7, 7, 7, 255)), cv::Mat()}) {
        const cv::Mat out = fit_to_video(m, video);
        EXPECT_EQ(out.size(), video);
        EXPECT_EQ(out.type(), CV_8UC3);
    }
}

TEST(LandmarksLine, JsonObjectPerFrame) {
    motion::LandmarkQuery q;
    q.found = true;
    q.lmList = {{0, 12, -3, -0.25, 0.5}, {1, 640, 481, 0.125, 1}};
    EXPECT_EQ(landmarks_json_line(7, "a \"b\"\\c.jpg", q),
              "{\"frame\": 7, \"source\": \"a \\\"b\\\"\\\\c.jpg\", \"found\": true, "
              "\"landmarks\": [[0, 12, -3, -0.25, 0.5], [1, 640, 481, 0.125, 1]]}");
    EXPECT_EQ(landmarks_json_line(0, "0", {}),
              "{\"frame\": 0, \"source\": \"0\", \"found\": false, \"landmarks\": []}");
}

// A source name is written as valid UTF-8 whatever its bytes: well-formed UTF-8 as it is, every
// other byte as \u00XX with its value.
TEST(LandmarksLine, NamesThatAreNotUtf8BecomeEscapesOfTheirBytes) {
    const struct {
        const char* what;
        std::string name;
        std::string written;
    } cases[] = {
        {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.jpg",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.jpg"},
        {"Latin-1", "caf\xE9.jpg", "caf\\u00e9.jpg"},
        {"stray continuation", "a\x80z", "a\\u0080z"},
        {"cut sequence", "\xE2\x82.jpg", "\\u00e2\\u0082.jpg"},
        {"cut at the end", "a\xF0\x9F\x98", "a\\u00f0\\u009f\\u0098"},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", "\\u00c0\\u00af\\u00e0\\u0080\\u00af"},
        {"surrogate", "\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
        {"never in UTF-8", "\xFE\xFF", "\\u00fe\\u00ff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(landmarks_json_line(0, c.name, {}),
                  "{\"frame\": 0, \"source\": \"" + c.written +
                      "\", \"found\": false, \"landmarks\": []}")
            << c.what;
    }
}

}  // namespace
}  // namespace quorvane::tools
