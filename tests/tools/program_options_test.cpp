// Every program answers --help (usage on standard output, status 0) and --version (its name
// and the project's version), and does nothing else: no start-up lines, no window, no camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using quorvane::test::ChildProcess;

struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> usage_mentions;
};

std::vector<Program> programs() {
    std::vector<Program> list = {
        {"quorvane-motion", QUORVANE_MOTION_TOOL, {"--source S", "--port P", "--stats"}},
        {"quorvane-listen", QUORVANE_LISTEN_TOOL, {"--port P", "--count N", "--seconds S"}},
    };
#ifdef QUORVANE_LAUNCHER
    list.push_back({"quorvane-launcher", QUORVANE_LAUNCHER, {"CAMERA", "video"}});
#endif
    return list;
}

TEST(ProgramOptions, EveryProgramAnswersHelpAndVersion) {
    for (const Program& p : programs()) {
        for (const char* help : {"--help", "-h"}) {
            ChildProcess run({p.path, help});
            EXPECT_EQ(run.finish(15000), 0) << p.name << " " << help;
            EXPECT_EQ(run.out().rfind("Usage: " + p.name + " [", 0), 0u) << run.out();
            for (const std::string& mention : p.usage_mentions) {
                EXPECT_NE(run.out().find(mention), std::string::npos) << p.name << ": " << mention;
            }
            EXPECT_NE(run.out().find("--version"), std::string::npos) << p.name;
            EXPECT_EQ(run.err(), "") << p.name;
        }
        ChildProcess version({p.path, "--version"});
        EXPECT_EQ(version.finish(15000), 0) << p.name;
        EXPECT_EQ(version.out(), p.name + " " + QUORVANE_VERSION + "\n");
        EXPECT_EQ(version.err(), "") << p.name;
    }
}

}  // namespace
