// The real program on the offscreen platform, with the demo clip as its camera: closing the
// window in each capture state ends the process promptly, with exit status 0 and no crash. It
// runs as the test driver, the launcher with the hooks that press the buttons and close the
// window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct LauncherRun {
    bool finished = false;
    bool crashed = false;
    int exit_code = -1;
    std::vector<std::string> lines;
    qint64 close_to_exit_ms = -1;  // from the close request to the end of the process
};

// Runs the launcher (the driver), pressing `presses` (one every 300 ms) and closing the window at
// `close_after_ms`, with `extra` added to its environment.
LauncherRun run_launcher(const QString& presses, int close_after_ms,
                         const QProcessEnvironment& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVANE_TEST_PRESS"), presses);
    env.insert(QStringLiteral("QUORVANE_TEST_CLOSE_AFTER_MS"), QString::number(close_after_ms));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(QUORVANE_LAUNCHER_DRIVER), {QStringLiteral(QUORVANE_DEMO_CLIP)});
    LauncherRun run;
    if (!process.waitForStarted(10000)) {
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 close_at = -1;
    QByteArray pending;
    while (clock.elapsed() < 40000) {
        const bool done = process.waitForFinished(5);
        pending += process.readAllStandardOutput();
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            // Lines end in LF, or in CR LF on Windows.
            const qsizetype end = nl > 0 && pending[nl - 1] == '\r' ? nl - 1 : nl;
            const std::string line = pending.left(end).toStdString();
            pending.remove(0, nl + 1);
            if (line.rfind("test hook: state: ", 0) == 0) {
                close_at = clock.elapsed();
            }
            run.lines.push_back(line);
        }
        if (done || process.state() == QProcess::NotRunning) {
            run.finished = true;
            break;
        }
    }
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exit_code = process.exitCode();
    if (close_at >= 0) {
        run.close_to_exit_ms = clock.elapsed() - close_at;
    }
    return run;
}

std::string state_of(const LauncherRun& run) {
    for (const std::string& line : run.lines) {
        if (line.rfind("test hook: state: ", 0) == 0) {
            return line.substr(18);
        }
    }
    return "(no state reported)";
}

void expect_clean_prompt_end(const LauncherRun& run, const std::string& what) {
    ASSERT_TRUE(run.finished) << what;
    EXPECT_FALSE(run.crashed) << what;
    EXPECT_EQ(run.exit_code, 0) << what;
    // "Promptly": far below anything a person would notice as a hang.
    EXPECT_GE(run.close_to_exit_ms, 0) << what;
    EXPECT_LT(run.close_to_exit_ms, 3000) << what;
    std::printf("%s: close to exit %lld ms\n", what.c_str(),
                static_cast<long long>(run.close_to_exit_ms));
}

#ifndef QUORVANE_CLOSING_WITH_MODELS

TEST(ClosingTheWindow, WithoutPreview) {
    const LauncherRun run = run_launcher(QString(), 800);
    ASSERT_EQ(state_of(run), "no preview");
    expect_clean_prompt_end(run, "no preview");
}

TEST(ClosingTheWindow, DuringThePreview) {
    const LauncherRun run = run_launcher(QStringLiteral("start_camera"), 1200);
    ASSERT_EQ(state_of(run), "preview");
    expect_clean_prompt_end(run, "preview");
}

TEST(ClosingTheWindow, InTheMiddleOfAFramesAnalysis) {
    // The capture worker is inside a pose pass that never returns when the window closes.
    QProcessEnvironment held;
    held.insert(QStringLiteral("QUORVANE_TEST_HOLD_ANALYSIS"), QStringLiteral("1"));
    const LauncherRun run = run_launcher(QStringLiteral("start_camera,start_motion"), 1500, held);
    ASSERT_EQ(state_of(run), "motion capture");
    const auto held_at = std::find(run.lines.begin(), run.lines.end(), "test hook: analysis held");
    const auto state_at = std::find_if(run.lines.begin(), run.lines.end(), [](const auto& l) {
        return l.rfind("test hook: state: ", 0) == 0;
    });
    ASSERT_NE(held_at, run.lines.end());
    EXPECT_LT(held_at - run.lines.begin(), state_at - run.lines.begin());
    expect_clean_prompt_end(run, "mid-analysis");
}

#else

TEST(ClosingTheWindow, DuringMotionCapture) {
    // The real pose detector runs on the capture worker while the window closes.
    const LauncherRun run = run_launcher(QStringLiteral("start_camera,start_motion"), 4000);
    // Motion capture starts only once the pose models have loaded (scripts/fetch-models.sh).
    ASSERT_EQ(state_of(run), "motion capture");
    expect_clean_prompt_end(run, "motion capture");
}

#endif

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
