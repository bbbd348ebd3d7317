// The real quorvane-launcher program as a child process: start-up without a camera, and a full
// window run with a video file standing in for the camera.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "tests/support/portable.h"

namespace {

namespace fs = std::filesystem;

struct LauncherRun {
    bool finished = false;
    int exit_code = -1;
    bool crashed = false;
    std::vector<std::string> lines;
    qint64 ms = 0;
};

LauncherRun run_launcher(const QStringList& args, const QProcessEnvironment& env, int timeout_ms) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(QUORVANE_LAUNCHER));
    process.setArguments(args);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    LauncherRun run;
    process.start();
    if (!process.waitForStarted(10000)) {
        return run;
    }
    run.finished = process.waitForFinished(timeout_ms);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exit_code = process.exitCode();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Lines end in LF, or in CR LF on Windows.
    for (QString line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            run.lines.push_back(line.toStdString());
        }
    }
    return run;
}

QProcessEnvironment base_env() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

fs::path make_clip(cv::Size size) {
    const fs::path path = fs::temp_directory_path() /
                          ("launcher_clip_" + std::to_string(size.width) + "x" +
                           std::to_string(size.height) + "_" + std::to_string(quorvane::test::process_id()) + ".avi");
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, size);
    for (int i = 0; i < 10; ++i) {
        cv::Mat frame(size, CV_8UC3, cv::Scalar(40, 120, 200));
        cv::circle(frame, {size.width / 2, size.height / 2}, 10 + 5 * i, cv::Scalar(255, 255, 255),
                   -1);
        writer.write(frame);
    }
    return path;
}

bool has_line(const LauncherRun& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

TEST(LauncherProgram, WithoutACameraPrintsTheStartUpLinesAndEndsWithStatusZero) {
    struct Case {
        QStringList args;
        const char* last_line;
    };
    for (const Case& c : {Case{{}, "Failed to open the camera with index 0"},
                          Case{{QStringLiteral("1")}, "Failed to open the camera with index 1"}}) {
        QProcessEnvironment env = base_env();
        // Had a window been built, this would close it; the run must end long before.
        env.insert(QStringLiteral("QUORVANE_TEST_CLOSE_AFTER_MS"), QStringLiteral("20000"));
        const LauncherRun run = run_launcher(c.args, env, 15000);
        ASSERT_TRUE(run.finished) << c.last_line;
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.lines.size(), 4u) << c.last_line;
        EXPECT_EQ(run.lines[0].rfind("mediapipe path: ", 0), 0u);
        EXPECT_EQ(run.lines[1], "Launcher script loaded");
        EXPECT_EQ(run.lines[2], "Getting camera list...");
        EXPECT_EQ(run.lines[3], c.last_line);
    }
}

TEST(LauncherProgram, VideoFileShowsTheWindowAndClosingEndsWithStatusZero) {
    const fs::path clip = make_clip({320, 240});
    QProcessEnvironment env = base_env();
    env.insert(QStringLiteral("QUORVANE_TEST_CLOSE_AFTER_MS"), QStringLiteral("700"));
    const LauncherRun run = run_launcher({QString::fromStdString(clip.string())}, env, 20000);
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[1], "Launcher script loaded");
    EXPECT_FALSE(has_line(run, "Failed to open the camera with index 0"));
    const fs::path logo = fs::path(QUORVANE_LAUNCHER).parent_path() / "Logo_quorvane.png";
#ifdef _WIN32
    // The program names the file as Windows gives its own path (drive letter, backslashes).
    const std::string logo_prefix = "Attempting to load logo from: ";
    std::string printed_logo;
    for (const std::string& line : run.lines) {
        if (line.rfind(logo_prefix, 0) == 0) {
            printed_logo = line.substr(logo_prefix.size());
        }
    }
    std::error_code same_ec;
    EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(printed_logo.begin(), printed_logo.end())),
                               logo, same_ec))
        << printed_logo;
#else
    EXPECT_TRUE(has_line(run, "Attempting to load logo from: " + logo.string()));
#endif
    EXPECT_TRUE(has_line(run, "test hook: camera list: Camera 0 - 320x240"));
    // The log took over standard output: nothing logged shows on the console.
    EXPECT_FALSE(has_line(run, "Application started."));
    EXPECT_FALSE(has_line(run, "Camera 0 - 320x240"));
    fs::remove(clip);
}

TEST(LauncherProgram, ClosingEndsTheProcessWhileAWorkerKeepsPrinting) {
    const fs::path clip = make_clip({640, 480});
    QProcessEnvironment env = base_env();
    env.insert(QStringLiteral("QUORVANE_TEST_CLOSE_AFTER_MS"), QStringLiteral("500"));
    env.insert(QStringLiteral("QUORVANE_TEST_BUSY_WORKER"), QStringLiteral("1"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const LauncherRun run = run_launcher({QString::fromStdString(clip.string())}, env, 20000);
        ASSERT_TRUE(run.finished) << attempt;
        EXPECT_FALSE(run.crashed) << attempt;
        EXPECT_EQ(run.exit_code, 0) << attempt;
        std::string printed;
        for (const std::string& line : run.lines) {
            printed += line + "\n";
        }
        EXPECT_TRUE(has_line(run, "test hook: camera list: Camera 0 - 640x480"))
            << "attempt " << attempt << ", standard output:\n"
            << printed;
    }
    fs::remove(clip);
}

}  // namespace
