// kxc's bad arguments: numbers that are not wholly a number of their type,
// and inputs that are not readable regular files, end with status 2 and one
// line, before any output file is made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "tools/run_tool.h"

namespace {

using kxtest::run;

class KxcArguments : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        std::ofstream(dir_ + "in.txt") << "hello";
    }
    bool exists(const std::string& path) const {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
    // kxc bounded in time: a read that never ends shows as status 124.
    std::string kxc(const std::string& args, int* status) const {
        return run("timeout 60 " + std::string(KXC_TOOL) + " " + args, status);
    }

    const kxtest::ScratchDir scratch_{"kxc-args"};
    const std::string dir_ = scratch_.path() + "/";
};

TEST_F(KxcArguments, ANumberThatIsNotWhollyANumberOfItsTypeIsRefused) {
    struct Case {
        const char* option;
        const char* value;
    };
    const Case cases[] = {
        {"--int", "abc"},   {"--int", "12abc"},   {"--int", "99999999999999"}, {"--int", "2147483648"},
        {"--int", ""},      {"--int", " 12"},     {"--int", "1.5"},            {"--float", "1e999"},
        {"--float", "inf"}, {"--float", "nan"},   {"--float", "abc"},          {"--float", "2.5x"},
        {"--float", ""},    {"--float", "1e-999"},
    };
    // The first case is also packed into a compressed container.
    for (size_t i = 0; i <= std::size(cases); ++i) {
        const Case& c = cases[i % std::size(cases)];
        const std::string out = i < std::size(cases) ? "bad.kxc" : "bad.kxz";
        {
            SCOPED_TRACE(std::string(c.option) + " '" + c.value + "' into " + out);
            int status = 0;
            const std::string msg =
                kxc("pack " + dir_ + out + " " + c.option + " 'N=" + c.value + "' " + dir_ + "in.txt", &status);
            EXPECT_EQ(status, 2);
            const std::string what = std::string(c.option) == "--int" ? "is not a 32-bit integer" : "is not a finite float";
            EXPECT_EQ(msg, "kxc: " + std::string(c.option) + " N=" + c.value + ": \"" + c.value + "\" " + what + "\n");
            EXPECT_FALSE(exists(dir_ + out));
        }
    }
}

TEST_F(KxcArguments, NumbersAtTheEndsOfTheirTypesAreStored) {
    int status = 0;
    kxc("pack " + dir_ + "ok.kxc --int Low=-2147483648 --int High=2147483647 --int Plus=+7 --float F=0.25 "
        "--float G=-1.5e38 " + dir_ + "in.txt",
        &status);
    ASSERT_EQ(status, 0);
    const std::string listing = kxc("list " + dir_ + "ok.kxc", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(listing, "entries 1\nResource\tin.txt\t5\t0\tLow=-2147483648\tHigh=2147483647\tPlus=7\tF=0.25\tG=-1.5e+38\n");
}

TEST_F(KxcArguments, AnInputThatIsNotAReadableRegularFileIsRefused) {
    const std::string fifo = dir_ + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir_ + "folder").c_str(), 0700), 0);
    struct Case {
        std::string input;
        std::string why;
    };
    const Case cases[] = {
        {dir_ + "folder", "is a directory"},
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir_ + "absent.txt", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int status = 0;
        // After a good input, so that nothing read so far is written.
        const std::string msg = kxc("pack " + dir_ + "out.kxc " + dir_ + "in.txt " + c.input, &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(msg, "kxc: cannot read " + c.input + ": " + c.why + "\n");
        EXPECT_FALSE(exists(dir_ + "out.kxc"));
    }
    // Listing does not wait on a FIFO nor read a folder.
    for (const Case& c : {cases[0], cases[1]}) {
        SCOPED_TRACE(c.input);
        int status = 0;
        const std::string msg = kxc("list " + c.input, &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(msg, "kxc: cannot read " + c.input + ": " + c.why + "\n");
    }
}

} // namespace
