// What the tools refuse before they do anything: each bad argument ends with
// status 2 and one line on standard error saying what was refused, standard
// output stays empty and nothing is written. And every tool answers --help
// and -h, wherever they stand, with its usage on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "tools/run_tool.h"

namespace {

struct Tool {
    const char* name;
    std::string path;
};
// kxsnap without a display: one that went on to draw would end with the
// player's status 1.
const Tool kMkdemo{"mkdemo", MKDEMO}, kKxsnap{"kxsnap", std::string("env -u DISPLAY ") + KXSNAP_TOOL},
    kKxc{"kxc", KXC_TOOL}, kMeshdump{"meshdump", MESHDUMP_TOOL};

// Every file and folder under `dir`, with the sizes of the files.
std::string listing(const std::string& dir) {
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out += e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "") + "\n";
    return out;
}

// The tool in the folder `dir`, bounded in time: one that goes on to build
// or draw shows as a status of its own. `prefix` goes before the command.
kxtest::Streams runTool(const Tool& tool, const std::string& dir, const std::string& args,
                        const std::string& prefix = "") {
    return kxtest::runApart("cd '" + dir + "' && " + prefix + "timeout 60 " + tool.path + " " + args);
}

class ToolArguments : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(d_.empty());
        ASSERT_TRUE(std::filesystem::create_directory(d_ + "/out"));
        std::ofstream(d_ + "/in.txt") << "hello";
    }
    const kxtest::ScratchDir scratch_{"tool-args"};
    const std::string d_ = scratch_.path();
};

TEST_F(ToolArguments, BadArgumentsAreRefusedWithOneLineOnStandardErrorAndNothingWritten) {
    struct Case {
        const Tool& tool;
        std::string args, line; // the line without "TOOL: "
        std::string prefix = "";
    };
    std::vector<Case> cases;
    const std::string sample = SAMPLE, digits400(400, '9'), shown400 = "\"" + std::string(61, '9') + "...\"";
    // mkdemo's numbers: whole, decimal, finite and in range.
    const std::string trackEnd = "a number of seconds above 0 and at most 10800",
                      musicSeconds = "a number of seconds from 0 to 10800";
    for (const auto& [option, range] : {std::pair{"--track-end", trackEnd}, std::pair{"--music-seconds", musicSeconds}})
        for (const std::string v : {"nan", "-inf", "inf", "1e300", "abc", "-5", "1e19", "2^64", "", "0x10", " 5", "5 "})
            cases.push_back({kMkdemo, std::string("out ") + option + " '" + v + "'",
                             std::string(option) + " \"" + v + "\" is not " + range});
    for (const char* v : {"0", "1e30", "1e-50"})
        cases.push_back({kMkdemo, std::string("out --track-end ") + v, "--track-end \"" + std::string(v) + "\" is not " + trackEnd});
    cases.push_back({kMkdemo, "out --music-seconds " + digits400, "--music-seconds " + shown400 + " is not " + musicSeconds});
    const std::string neverEnds = ": the player would not reach the track's end";
    cases.push_back({kMkdemo, "out --music-seconds 40", "--music-seconds \"40\" is shorter than --track-end \"50\"" + neverEnds});
    cases.push_back({kMkdemo, "out --track-end 60", "--music-seconds \"54\" is shorter than --track-end \"60\"" + neverEnds});
    cases.push_back({kMkdemo, "out --only foo", "--only \"foo\" is not kxc or kxz"});
    // An option never stands for OUTDIR; a missing OUTDIR is found before building.
    cases.push_back({kMkdemo, "--no-music", "OUTDIR is missing"});
    cases.push_back({kMkdemo, "-x out", "unknown option \"-x\""});
    cases.push_back({kMkdemo, "--HELP", "unknown option \"--HELP\""});
    cases.push_back({kMkdemo, "out --track-end", "--track-end is missing its value, S"});
    cases.push_back({kMkdemo, "out in.txt", "one OUTDIR only: \"in.txt\" is one too many"});
    cases.push_back({kMkdemo, "out/absent", "cannot write into out/absent: No such file or directory"});
    cases.push_back({kMkdemo, "in.txt", "cannot write into in.txt: Not a directory"});

    const std::string range = " is not a size WxH, each side from 1 to 4096", seed = " is not a whole number from 0 to 4294967295";
    for (const char* v : {"10", "0x10", "64x0", "4097x1", "64x 64", " 64x64", "0x40x40", "x"})
        cases.push_back({kKxsnap, "--size '" + std::string(v) + "' " + sample + " out 1", "--size \"" + std::string(v) + "\"" + range});
    for (const char* v : {"q", "-1", "4294967296", "0x10", " 1", "1 ", "1.5"})
        cases.push_back({kKxsnap, "--seed '" + std::string(v) + "' " + sample + " out 1", "--seed \"" + std::string(v) + "\"" + seed});
    cases.push_back({kKxsnap, "--seed " + digits400 + " " + sample + " out 1", "--seed " + shown400 + seed});
    for (const char* t : {"0x10", "-1", "1000", "nan", " 1"})
        cases.push_back({kKxsnap, sample + " out '" + t + "'",
                         "time \"" + std::string(t) + "\" is not a number of seconds from 0 to 999.999"});
    // Two times on different steps whose milliseconds name one file; in
    // either order, among others.
    const std::string collide = "times \"18\" and \"18.0004\" would both be written to frame-018000.png";
    cases.push_back({kKxsnap, sample + " out 18 18.0004", collide});
    cases.push_back({kKxsnap, sample + " out 18.0004 2 18", collide});
    cases.push_back({kKxsnap, sample + " out 1.0001 1.0004",
                     "times \"1.0001\" and \"1.0004\" would both be written to frame-001000.png"});
    cases.push_back({kKxsnap, "--bogus " + sample + " out 1", "unknown option \"--bogus\""});
    cases.push_back({kKxsnap, sample + " out 1 --seed", "--seed is missing its value, N"});
    cases.push_back({kKxsnap, "--every-step " + sample, "OUTDIR is missing"});
    cases.push_back({kKxsnap, sample + " out", "no time T given"});
    cases.push_back({kKxsnap, sample + " out/absent 1", "cannot write frames into out/absent: No such file or directory"});
    cases.push_back({kKxsnap, sample + " in.txt 1", "cannot write frames into in.txt: Not a directory"});
    cases.push_back({kKxsnap, "--sheet out/missing/s.png " + sample + " out 1",
                     "cannot write the sheet out/missing/s.png: No such file or directory"});
    cases.push_back({kKxsnap, "--sheet out " + sample + " out 1", "cannot write the sheet out: Is a directory"});

    // A name given empty, alone or after a good entry.
    for (const char* files : {"=in.txt", "in.txt =in.txt"})
        cases.push_back({kKxc, std::string("pack out/e.kxc ") + files, "=in.txt: the entry has no name"});
    cases.push_back({kKxc, "pack out/e.kxc \"$(printf 'two\\nlines=in.txt')\"", "two\\nlines=in.txt: the entry's name holds a control character"});
    cases.push_back({kKxc, "pack out/e.kxc --int \"$(printf 'N\\033=1')\" in.txt", "--int N\\x1b=1: the property's name holds a control character"});
    cases.push_back({kKxc, "pack out/e.kxc in.txt --int N=1", "--int N=1: the property has no FILE after it"});
    cases.push_back({kKxc, "pack out/e.kxc --int N=0x10 in.txt", "--int N=0x10: \"0x10\" is not a 32-bit integer"});
    cases.push_back({kKxc, "pack out/e.kxc --float F=0x1p-149 in.txt", "--float F=0x1p-149: \"0x1p-149\" is not a finite float"});
    cases.push_back({kKxc, "pack out/e.kxc --int N=" + digits400 + " in.txt",
                     "--int N=" + std::string(59, '9') + "...: " + shown400 + " is not a 32-bit integer"});
    cases.push_back({kKxc, "pack --int N=1", "OUT is missing"});
    cases.push_back({kKxc, "pack out/e.kxc --string", "--string is missing its value, NAME=V"});
    cases.push_back({kKxc, "list --int N=1 " + sample, "--int is an option of pack, not of list"});
    cases.push_back({kKxc, "", "a command, list or pack, is missing"});
    cases.push_back({kKxc, "lists " + sample, "unknown command \"lists\": list or pack"});
    cases.push_back({kKxc, "pack out/absent/e.kxc in.txt", "cannot write out/absent/e.kxc: No such file or directory"});
    cases.push_back({kKxc, "pack out in.txt", "cannot write out: Is a directory"});

    cases.push_back({kMeshdump, "--bogus", "unknown option \"--bogus\""});
    cases.push_back({kMeshdump, "--polygons", "FILE is missing"});
    cases.push_back({kMeshdump, "in.txt in.txt", "one FILE only: \"in.txt\" is one too many"});

    // A folder no one may write into. Root may all the same: under root the
    // tools run without the capabilities that override file permissions, so
    // that the folder's own permissions hold for them too, while every other
    // file stays theirs to read wherever the checkout is.
    const std::string locked = d_ + "/locked";
    ASSERT_TRUE(std::filesystem::create_directory(locked));
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const std::string asOther =
        geteuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search --inh-caps=-all -- " : "";
    const std::string denied = ": Permission denied";
    cases.push_back({kMkdemo, "locked", "cannot write into locked" + denied, asOther});
    cases.push_back({kKxsnap, sample + " locked 1", "cannot write frames into locked" + denied, asOther});
    cases.push_back({kKxsnap, "--sheet locked/s.png " + sample + " out 1", "cannot write the sheet locked/s.png" + denied, asOther});
    cases.push_back({kKxc, "pack locked/e.kxc in.txt", "cannot write locked/e.kxc" + denied, asOther});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + c.tool.name + " " + c.args);
        const std::string before = listing(d_);
        const kxtest::Streams s = runTool(c.tool, d_, c.args, c.prefix);
        EXPECT_EQ(s.status, 2);
        EXPECT_EQ(s.err, c.tool.name + std::string(": ") + c.line + "\n");
        EXPECT_EQ(s.out, "");
        EXPECT_EQ(listing(d_), before);
    }
}

TEST_F(ToolArguments, HelpAnywherePrintsTheUsageOnStandardOutput) {
    struct Case {
        const Tool& tool;
        std::string operand;              // one the tool takes first
        std::vector<const char*> options; // each has a line of the usage
    };
    const Case cases[] = {
        {kMkdemo, "out", {"--track-end S", "--music-seconds S", "--no-music", "--no-track", "--only kxc|kxz", "--fuzz-seeds"}},
        {kKxsnap, SAMPLE, {"--size WxH", "--seed N", "--sheet FILE", "--every-step"}},
        {kKxc, "list", {"--int NAME=V", "--float NAME=V", "--string NAME=V"}},
        {kMeshdump, "in.txt", {"--polygons"}},
    };
    const std::string before = listing(d_);
    for (const Case& c : cases) {
        const std::string usage = runTool(c.tool, d_, "--help").out;
        SCOPED_TRACE(usage);
        EXPECT_EQ(usage.rfind(std::string("usage: ") + c.tool.name + " ", 0), 0u);
        for (const char* o : c.options) EXPECT_NE(usage.find("\n  " + std::string(o) + "  "), std::string::npos) << o;
        EXPECT_NE(usage.find("\n  -h, --help  "), std::string::npos);
        // After an operand and after a bad option.
        for (const std::string& args : {std::string("-h"), c.operand + " --help", std::string("--bogus --help"),
                                        "--bogus -h " + c.operand}) {
            SCOPED_TRACE(c.tool.name + std::string(" ") + args);
            const kxtest::Streams s = runTool(c.tool, d_, args);
            EXPECT_EQ(s.status, 0);
            EXPECT_EQ(s.out, usage);
            EXPECT_EQ(s.err, "");
        }
    }
    EXPECT_EQ(listing(d_), before);
}

} // namespace
