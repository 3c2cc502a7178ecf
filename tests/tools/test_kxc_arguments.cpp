// kxc's bad arguments: numbers that are not wholly a decimal number of their
// type, and inputs that are not readable regular files, end with status 2 and
// one line on standard error, before any output file is made.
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
    // kxc bounded in time: a read that never ends shows as status 124. What
    // it refuses is told on standard error alone.
    std::string kxc(const std::string& args, int* status) const {
        const kxtest::Streams s = kxtest::runApart("timeout 60 " + std::string(KXC_TOOL) + " " + args);
        *status = s.status;
        if (s.status != 0) {
            EXPECT_EQ(s.out, "");
        }
        return s.status != 0 ? s.err : s.out + s.err;
    }

    const kxtest::ScratchDir scratch_{"kxc-args"};
    const std::string dir_ = scratch_.path() + "/";
};

TEST_F(KxcArguments, ANumberThatIsNotWhollyANumberOfItsTypeIsRefused) {
    struct Case {
        const char* option;
        std::string value;
        // As the message shows the argument and the value (empty: as they
        // are): escaped and cut, on one line.
        std::string shownArgument = "";
        std::string shownValue = "";
    };
    const std::string digits(100, '9');
    const Case cases[] = {
        {"--int", "abc"},   {"--int", "12abc"},   {"--int", "99999999999999"}, {"--int", "2147483648"},
        {"--int", ""},      {"--int", " 12"},     {"--int", "1.5"},            {"--float", "1e999"},
        {"--float", "inf"}, {"--float", "nan"},   {"--float", "abc"},          {"--float", "2.5x"},
        {"--float", ""},    {"--float", "1e-999"}, {"--int", "0x10"},          {"--float", "0x1p-149"},
        {"--int", "1e3"},   {"--float", "1e"},    {"--float", "."},            {"--float", "+-1"},
        {"--int", "1\n2", "N=1\\n2", "1\\n2"},
        {"--float", "2.5\r\n\t", "N=2.5\\r\\n\\t", "2.5\\r\\n\\t"},
        {"--int", digits, "N=" + std::string(59, '9') + "...", std::string(61, '9') + "..."},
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
            const std::string argument = c.shownArgument.empty() ? "N=" + c.value : c.shownArgument;
            const std::string value = c.shownValue.empty() ? c.value : c.shownValue;
            EXPECT_EQ(msg, "kxc: " + std::string(c.option) + " " + argument + ": \"" + value + "\" " + what + "\n");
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

// A subnormal is stored as its nearest float; only a value that rounds to
// zero is out of range.
TEST_F(KxcArguments, SubnormalFloatsAreStoredAsTheNearestOne) {
    int status = 0;
    const std::string msg = kxc("pack " + dir_ + "sub.kxc --float Sub=1e-40 --float Low=7.1e-46 --float Least=1e-45 " +
                                    dir_ + "in.txt",
                                &status);
    ASSERT_EQ(status, 0) << msg;
    std::ifstream in(dir_ + "sub.kxc", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string expected = std::string("KXFS\x10\0\x01\0\0\0Resource\0\x03\0\0\0", 23) +
                                 std::string("FloatProperty\0Sub\0\xc2\x16\x01\0", 22) +
                                 std::string("FloatProperty\0Low\0\x01\0\0\0", 22) +
                                 std::string("FloatProperty\0Least\0\x01\0\0\0", 24) +
                                 std::string("in.txt\0\x05\0\0\0hello", 16);
    EXPECT_EQ(file, expected);
}

TEST_F(KxcArguments, APropertyWithoutANameIsRefused) {
    for (const char* option : {"--int", "--float", "--string"}) {
        SCOPED_TRACE(option);
        int status = 0;
        const std::string msg = kxc("pack " + dir_ + "bad.kxc " + option + " =5 " + dir_ + "in.txt", &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(msg, "kxc: " + std::string(option) + " =5: the property has no name\n");
        EXPECT_FALSE(exists(dir_ + "bad.kxc"));
    }
}

// Files of gigabytes (sparse: no disk is used), with the address space capped
// at 2 GiB: what does not fit in memory ends the run with status 1 and one
// line saying what was too large, and a file larger than a resource can hold
// is refused before it is read.
TEST_F(KxcArguments, FilesTooLargeForMemoryEndTheRunWithOneLine) {
    const uint64_t GiB = uint64_t(1) << 30;
    // One plain resource "big" that declares 3.5 GiB of data, all there.
    const std::string bigEntry = std::string("KXFS\x10\0\x01\0\0\0Resource\0\0\0\0\0big\0\0\0\0\xe0", 31);
    struct Case {
        std::string file;
        std::string head;  // its first bytes; zeros up to its size
        uint64_t size;
        std::string args;  // @ stands for the file
        int status;
        std::string message;
        bool onlyCapped;  // reads more than a sanitizer build should hold
    };
    const Case cases[] = {
        {"five.bin", "", 5 * GiB, "pack " + dir_ + "out.kxc @", 2, "kxc: cannot read @: is larger than 4294967295 bytes",
         false},
        {"three.bin", "", 3 * GiB, "pack " + dir_ + "out.kxc @", 1,
         "kxc: cannot read @: is too large for memory (3221225472 bytes)", true},
        {"big.kxc", bigEntry, 3 * GiB + GiB / 2 + 64, "list @", 1,
         "kxc: @: Container entry 1 of 1 is too large for memory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.onlyCapped && !kxtest::kAddressSpaceCapped) continue;
        const std::string path = dir_ + c.file;
        std::ofstream(path, std::ios::binary) << c.head;
        ASSERT_EQ(::truncate(path.c_str(), off_t(c.size)), 0);
        auto at = [&](std::string text) {
            for (size_t i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, path);
            return text;
        };
        int status = 0;
        std::string err;
        const std::string out = kxtest::runCapped("timeout 60 " + std::string(KXC_TOOL) + " " + at(c.args), 2 * GiB,
                                                  &status, nullptr, &err);
        ::unlink(path.c_str());
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err, at(c.message) + "\n");
        EXPECT_EQ(out, "");
        EXPECT_FALSE(exists(dir_ + "out.kxc"));
    }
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
    // Listing does not wait on a FIFO nor read a folder, and gives the
    // system's reason for a path it cannot open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int status = 0;
        const std::string msg = kxc("list " + c.input, &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(msg, "kxc: cannot read " + c.input + ": " + c.why + "\n");
    }
}

} // namespace
