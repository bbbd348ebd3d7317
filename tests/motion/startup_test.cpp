// The start-up routine of the real program entry, run as a child process.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/portable.h"

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs the probe with `args` to its end (a minute at most: a probe that hangs fails the test).
ProbeRun run_probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {STARTUP_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    quorvane::test::ChildProcess probe(argv);
    ProbeRun run;
    run.status = probe.finish(60'000);
    run.lines = quorvane::test::split_lines(probe.out());
    return run;
}

fs::path make_clip() {
    const fs::path path = fs::temp_directory_path() /
                          ("startup_clip_" + std::to_string(quorvane::test::process_id()) + ".avi");
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           cv::Size(320, 240));
    for (int i = 0; i < 5; ++i) {
        writer.write(cv::Mat(240, 320, CV_8UC3, cv::Scalar(i * 40, 80, 160)));
    }
    return path;
}

TEST(EngineStartup, CameraThatDoesNotOpenEndsAfterFourLinesWithStatusZero) {
    // The machines that run the tests have no cameras: no index opens, 0 (no argument) included.
    for (const std::string arg : {"", "1", "7", "+7", "-3"}) {
        const ProbeRun run = arg.empty() ? run_probe({}) : run_probe({arg});
        EXPECT_EQ(run.status, 0) << arg;
        ASSERT_EQ(run.lines.size(), 4u) << arg;
        EXPECT_EQ(run.lines[0].rfind("mediapipe path: ", 0), 0u);
        EXPECT_EQ(run.lines[1], "Launcher script loaded");
        EXPECT_EQ(run.lines[2], "Getting camera list...");
        const std::string index = arg.empty() ? "0" : arg == "+7" ? "7" : arg;
        EXPECT_EQ(run.lines[3], "Failed to open the camera with index " + index);
    }
}

TEST(EngineStartup, VideoFileStandsInForCameraZeroAndTheElevenLinesFollow) {
    const fs::path clip = make_clip();
    const ProbeRun run = run_probe({clip.string()});
    fs::remove(clip);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 12u);
    EXPECT_EQ(run.lines[1], "Launcher script loaded");
    EXPECT_EQ(run.lines[2], "Getting camera list...");
    for (int n = 2; n <= 9; ++n) {
        EXPECT_EQ(run.lines[static_cast<size_t>(n + 1)], "initialization done" + std::to_string(n));
    }
    EXPECT_EQ(run.lines[11], "probe: started with camera 0");
}

TEST(EngineStartup, MissingVideoFileFailsLikeACamera) {
    const ProbeRun run = run_probe({"/nonexistent/clip.avi"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[3], "Failed to open the camera with index 0");
}

}  // namespace
