// What the tools refuse before they do anything: each bad argument ends with
// status 2 and one line saying what was refused, and nothing is written. And
// every tool answers --help and -h with its usage on standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "tools/run_tool.h"

namespace {

using kxtest::run;

// Each is bounded in time: a tool that goes on to build or draw shows as a
// status of its own.
const std::string kMkdemo = std::string("timeout 60 ") + MKDEMO;
const std::string kKxsnap = std::string("timeout 60 ") + KXSNAP_TOOL;
const std::string kKxc = std::string("timeout 60 ") + KXC_TOOL;
const std::string kMeshdump = std::string("timeout 60 ") + MESHDUMP_TOOL;

TEST(ToolArguments, BadArgumentsAreRefusedWithOneLineAndNothingWritten) {
    const kxtest::ScratchDir scratch("tool-args");
    const std::string d = scratch.path(), out = d + "/out";
    ASSERT_TRUE(std::filesystem::create_directory(out));
    std::ofstream(d + "/in.txt") << "hello";
    struct Case {
        std::string command, line;
    };
    std::vector<Case> cases;
    const struct {
        const char* option;
        const char* range;
    } numeric[] = {{"--track-end", "a number of seconds above 0 and at most 10800"},
                   {"--music-seconds", "a number of seconds from 0 to 10800"}};
    for (const auto& n : numeric)
        for (const char* v : {"nan", "-inf", "inf", "1e300", "abc", "-5", "1e19", "2^64", ""})
            cases.push_back({kMkdemo + " " + out + " " + n.option + " '" + v + "'",
                             "mkdemo: " + std::string(n.option) + " \"" + v + "\" is not " + n.range});
    for (const char* v : {"0", "1e30", "1e-50"})
        cases.push_back({kMkdemo + " " + out + " --track-end " + v,
                         "mkdemo: --track-end \"" + std::string(v) + "\" is not " + numeric[0].range});
    cases.push_back({kMkdemo + " " + out + " --only foo", "mkdemo: --only \"foo\" is not kxc or kxz"});
    // Two times on different steps whose milliseconds name one file; in
    // either order, among others.
    const std::string collide = "kxsnap: times \"18\" and \"18.0004\" would both be written to frame-018000.png";
    cases.push_back({kKxsnap + " " SAMPLE " " + out + " 18 18.0004", collide});
    cases.push_back({kKxsnap + " " SAMPLE " " + out + " 18.0004 2 18", collide});
    cases.push_back({kKxsnap + " " SAMPLE " " + out + " 1.0001 1.0004",
                     "kxsnap: times \"1.0001\" and \"1.0004\" would both be written to frame-001000.png"});
    cases.push_back({kKxsnap + " " SAMPLE " " + out + "/absent 1",
                     "kxsnap: cannot write frames into " + out + "/absent: No such file or directory"});
    cases.push_back({kKxsnap + " " SAMPLE " " + d + "/in.txt 1",
                     "kxsnap: cannot write frames into " + d + "/in.txt: is not a directory"});
    if (geteuid() != 0) {
        const std::string locked = d + "/locked";
        ASSERT_TRUE(std::filesystem::create_directory(locked));
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({kKxsnap + " " SAMPLE " " + locked + " 1",
                         "kxsnap: cannot write frames into " + locked + ": Permission denied"});
    }
    // A name given empty, alone or after a good entry (in the folder, so that
    // the line shows the argument whole).
    for (const char* files : {"=in.txt", "in.txt =in.txt"})
        cases.push_back({"cd " + d + " && " + kKxc + " pack out/e.kxc " + files, "kxc: =in.txt: the entry has no name"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        int status = 0;
        const std::string said = run(c.command, &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(said, c.line + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(out));
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
    }
}

TEST(ToolArguments, HelpPrintsTheUsageOnStandardOutput) {
    for (const std::string& tool : {kMkdemo, kKxsnap, kKxc, kMeshdump})
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(tool + " " + help);
            int status = 0;
            // Standard error apart: it must stay empty.
            const std::string out = run("{ " + tool + " " + help + " 2>/dev/null; }", &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
            const std::string both = run(tool + " " + help, &status);
            EXPECT_EQ(both, out);
        }
}

} // namespace
