// The real quorvane-launcher program as a child process: its command line and start-up without a
// camera, and, through the test driver (the same program with test hooks, which close the window
// and report what it shows), a full window run with a video file standing in for the camera.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/portable.h"

namespace {

namespace fs = std::filesystem;

struct LauncherRun {
    bool finished = false;
    int exit_code = -1;
    bool crashed = false;
    std::vector<std::string> lines;
    std::string errors;  // standard error, whole
    qint64 ms = 0;
};

const QString kLauncher = QStringLiteral(QUORVANE_LAUNCHER);
const QString kDriver = QStringLiteral(QUORVANE_LAUNCHER_DRIVER);

LauncherRun run_launcher(const QStringList& args, const QProcessEnvironment& env, int timeout_ms,
                         const QString& program = kLauncher) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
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
    run.errors = process.readAllStandardError().toStdString();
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
    const fs::path path =
        fs::temp_directory_path() /
        ("launcher_clip_" + std::to_string(size.width) + "x" + std::to_string(size.height) + "_" +
         std::to_string(quorvane::test::process_id()) + ".avi");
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
        // Had a window been built, nothing would close it: the run must end by itself.
        const LauncherRun run = run_launcher(c.args, base_env(), 15000);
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

// The program does what its --help says: the command line it describes, then the window.
TEST(LauncherProgram, HelpAndVersionPrintAndEndWithStatusZero) {
    const LauncherRun help = run_launcher({QStringLiteral("--help")}, base_env(), 15000);
    ASSERT_TRUE(help.finished);
    EXPECT_FALSE(help.crashed);
    EXPECT_EQ(help.exit_code, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0], "Usage: quorvane-launcher [CAMERA]");
    for (const char* line : {"  --help     show this text", "  --version  show the version"}) {
        EXPECT_TRUE(has_line(help, line)) << line;
    }
    // The environment variables the launcher reads.
    EXPECT_TRUE(has_line(help, "Environment:"));
    for (const char* name : {"QUORVANE_POSE_MODEL", "QUORVANE_POSE_PRECISION", "QUORVANE_MODEL_DIR",
                             "OPENCV_LOG_LEVEL"}) {
        EXPECT_TRUE(std::any_of(help.lines.begin(), help.lines.end(), [&](const std::string& l) {
            return l.rfind(std::string("  ") + name, 0) == 0;
        })) << name;
    }
    const LauncherRun version = run_launcher({QStringLiteral("--version")}, base_env(), 15000);
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exit_code, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0], "quorvane-launcher " QUORVANE_VERSION_TEXT);
}

// The installed program carries no test hook: neither the driver's variables nor its reports
// appear in it, as 8-bit or as UTF-16 text. The driver, built on the same library, has them.
TEST(LauncherProgram, CarriesNoTestHooks) {
    const auto contents = [](const char* path) {
        std::ifstream in(fs::path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto utf16 = [](std::string_view text) {
        std::string wide;
        for (const char c : text) {
            wide += c;
            wide += '\0';
        }
        return wide;
    };
    const std::string launcher = contents(QUORVANE_LAUNCHER);
    const std::string driver = contents(QUORVANE_LAUNCHER_DRIVER);
    ASSERT_GT(launcher.size(), 100000u);
    for (const std::string_view word : {"QUORVANE_TEST_", "test hook"}) {
        EXPECT_EQ(launcher.find(word), std::string::npos) << word;
        EXPECT_EQ(launcher.find(utf16(word)), std::string::npos) << word << " (UTF-16)";
        EXPECT_NE(driver.find(word), std::string::npos) << word;
    }
}

// Started from a desktop entry or a file manager (no terminal) without a camera: the same lines
// and status 0, and also an error box that says what failed and what to try, each thing once:
// what may hold the camera, the "video" group, and where the demo clip is and how to start with
// it. The driver runs as such a start (QUORVANE_TEST_NO_TERMINAL) from an installed layout
// (bin/ beside share/quorvane/ with the clip) and closes the box; from a terminal (the test
// above) no box is shown.
TEST(LauncherProgram, WithoutATerminalTheCameraFailureAlsoShowsABox) {
#ifdef _WIN32
    // The Windows zip keeps the clip beside the program (whose DLLs lie beside it too).
    const fs::path driver = QUORVANE_LAUNCHER_DRIVER;
    const fs::path clip = driver.parent_path() / "demo_clip.avi";
    const fs::path prefix;
#else
    const fs::path prefix =
        fs::temp_directory_path() / ("launcher_prefix_" + std::to_string(::getpid()));
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "quorvane");
    const fs::path driver = prefix / "bin" / fs::path(QUORVANE_LAUNCHER_DRIVER).filename();
    fs::copy_file(QUORVANE_LAUNCHER_DRIVER, driver, fs::copy_options::overwrite_existing);
    const fs::path clip = prefix / "share" / "quorvane" / "demo_clip.mp4";
#endif
    std::ofstream(clip) << "a clip";
    QProcessEnvironment env = base_env();
    env.insert(QStringLiteral("QUORVANE_TEST_NO_TERMINAL"), QStringLiteral("1"));
    env.insert(QStringLiteral("QUORVANE_TEST_CLOSE_AFTER_MS"), QStringLiteral("300"));
    const LauncherRun run =
        run_launcher({QStringLiteral("3")}, env, 15000, QString::fromStdString(driver.string()));
    if (prefix.empty()) {
        fs::remove(clip);
    } else {
        fs::remove_all(prefix);
    }
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[3], "Failed to open the camera with index 3");
    const std::string& box = run.lines[4];
    EXPECT_EQ(box.rfind("test hook: box: Camera Selector: The camera with index 3 could not be "
                        "opened. | What to try:",
                        0),
              0u)
        << box;
#ifdef _WIN32
    // The program names its folder as Windows gives it (a drive letter, backslashes).
    const std::vector<std::string> hints = {"programs that may hold the camera",
                                            "the demo clip is ", "demo_clip.avi",
                                            "quorvane-launcher.exe"};
#else
    const std::vector<std::string> hints = {"programs that may hold the camera", "\"video\" group",
                                            "the demo clip is " + clip.string(),
                                            "quorvane-launcher \"" + clip.string() + "\""};
#endif
    for (const std::string& hint : hints) {
        EXPECT_NE(box.find(hint), std::string::npos) << hint << " in " << box;
    }
    // Nothing twice: the failure is the headline only, and no advice is given in two forms.
    EXPECT_EQ(box.find("Failed to open"), std::string::npos) << box;
    EXPECT_EQ(box.find("another camera index"), std::string::npos) << box;
}

// A landmark model or a precision that does not exist is refused at start-up, before any
// window: one line that names the value and the values allowed, exit status 2.
TEST(LauncherProgram, UnknownPoseModelOrPrecisionIsRefusedAtStartUp) {
    struct Case {
        const char* variable;
        const char* bad;
        const char* says;
        std::vector<const char*> allowed;
    };
    const Case cases[] = {
        {"QUORVANE_POSE_MODEL",
         "medium",
         "quorvane-launcher: QUORVANE_POSE_MODEL is 'medium'; it must be lite, full or heavy (or "
         "unset, for full)\n",
         {"lite", "full", "heavy"}},
        {"QUORVANE_POSE_PRECISION",
         "INT8",
         "quorvane-launcher: QUORVANE_POSE_PRECISION is 'INT8'; it must be int8 or float (or "
         "unset, for float)\n",
         {"int8", "float"}},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = base_env();
        const QString variable = QString::fromLatin1(c.variable);
        env.insert(variable, QString::fromLatin1(c.bad));
        const LauncherRun run = run_launcher({}, env, 15000);
        ASSERT_TRUE(run.finished) << c.variable;
        EXPECT_FALSE(run.crashed) << c.variable;
        EXPECT_EQ(run.exit_code, 2) << c.variable;
        EXPECT_TRUE(run.lines.empty()) << c.variable;  // not even the start-up lines
        std::string errors = run.errors;
        errors.erase(std::remove(errors.begin(), errors.end(), '\r'),
                     errors.end());  // CR LF on Windows
        EXPECT_EQ(errors, c.says);
        for (const char* allowed : c.allowed) {
            env.insert(variable, QString::fromLatin1(allowed));
            const LauncherRun ok = run_launcher({QStringLiteral("7")}, env, 15000);
            EXPECT_EQ(ok.exit_code, 0) << c.variable << "=" << allowed;
            EXPECT_EQ(ok.errors.find(c.variable), std::string::npos) << allowed;
        }
    }
}

// The index goes to OpenCV as given: -1 is its "any camera". With OpenCV's video I/O debug
// output on (and its log level raised above the launcher's silent default), its back ends say
// which camera number they were asked for.
TEST(LauncherProgram, NegativeCameraIndexIsTriedAsGiven) {
    QProcessEnvironment env = base_env();
    env.insert(QStringLiteral("OPENCV_VIDEOIO_DEBUG"), QStringLiteral("1"));
    env.insert(QStringLiteral("OPENCV_LOG_LEVEL"), QStringLiteral("DEBUG"));
    env.insert(QStringLiteral("OPENCV_VIDEOIO_PRIORITY_GPHOTO2"), QStringLiteral("0"));
    const LauncherRun run = run_launcher({QStringLiteral("-1")}, env, 15000);
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exit_code, 0);
    // This machine has no camera at all, so even "any camera" fails, with the index as given.
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "Failed to open the camera with index -1");
    EXPECT_NE(run.errors.find("cameraNum=-1"), std::string::npos) << run.errors;
}

// The program's own folder may have a name that is not valid UTF-8: an archive unpacked with
// Latin-1 names ("jeux café" with é as the single byte 0xE9), or bytes that are no text at all.
// The window starts, and "Start Game" starts the game beside it, the real file.
TEST(LauncherProgram, StartsFromAFolderWhoseNameIsNotUtf8AndFindsTheGameBesideIt) {
    for (const std::string& name : {std::string("jeux caf\xe9 "), std::string("bad_\xff\xfe_")}) {
        const fs::path folder =
            fs::temp_directory_path() / ("launcher_" + name + std::to_string(::getpid()));
        fs::create_directories(folder);
        const fs::path copy = folder / "quorvane-launcher-test-driver";
        fs::copy_file(QUORVANE_LAUNCHER_DRIVER, copy, fs::copy_options::overwrite_existing);
        const fs::path game = folder / "Quorvane.exe";
        fs::copy_file(QUORVANE_FAKE_GAME, game, fs::copy_options::overwrite_existing);
        const fs::path record =
            fs::temp_directory_path() / ("launcher_record_" + std::to_string(::getpid()));
        fs::remove(record);
        // Started through a link with a plain name (QProcess takes names as text); the program
        // finds its own path, the real one, through the system.
        const fs::path link =
            fs::temp_directory_path() / ("launcher_link_" + std::to_string(::getpid()));
        fs::remove(link);
        fs::create_symlink(copy, link);
        const fs::path clip = make_clip({320, 240});
        QProcessEnvironment env = base_env();
        env.insert(QStringLiteral("QUORVANE_TEST_CLOSE_AFTER_MS"), QStringLiteral("1000"));
        env.insert(QStringLiteral("QUORVANE_TEST_PRESS"), QStringLiteral("start_game"));
        env.insert(QStringLiteral("QUORVANE_TEST_GAME_RECORD"),
                   QString::fromStdString(record.string()));
        const LauncherRun run = run_launcher({QString::fromStdString(clip.string())}, env, 20000,
                                             QString::fromStdString(link.string()));
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed) << run.errors;
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_TRUE(has_line(run, "test hook: camera list: Camera 0 - 320x240")) << run.errors;
        for (int i = 0; i < 100 && !fs::exists(record); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream in(record, std::ios::binary);
        std::string started;
        std::getline(in, started);
        // The stand-in game records its argument count and the path it was started as (on
        // Windows in the system's 8-bit code page, as std::filesystem gives it too).
#ifdef _WIN32
        const std::string game_bytes = game.string();
#else
        const std::string game_bytes = game.native();
#endif
        EXPECT_EQ(started, "1\t" + game_bytes) << "the game beside the launcher was not started";
        fs::remove(record);
        fs::remove(link);
        fs::remove_all(folder);
        fs::remove(clip);
    }
}

TEST(LauncherProgram, VideoFileShowsTheWindowAndClosingEndsWithStatusZero) {
    const fs::path clip = make_clip({320, 240});
    QProcessEnvironment env = base_env();
    env.insert(QStringLiteral("QUORVANE_TEST_CLOSE_AFTER_MS"), QStringLiteral("700"));
    const LauncherRun run =
        run_launcher({QString::fromStdString(clip.string())}, env, 20000, kDriver);
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[1], "Launcher script loaded");
    EXPECT_FALSE(has_line(run, "Failed to open the camera with index 0"));
    const fs::path logo = fs::path(QUORVANE_LAUNCHER_DRIVER).parent_path() / "Logo_quorvane.png";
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
        const LauncherRun run =
            run_launcher({QString::fromStdString(clip.string())}, env, 20000, kDriver);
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
