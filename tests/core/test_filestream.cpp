// The plain file reader under the container: reads of every size, one after
// another, give the file's bytes in order and the count of bytes left, from a
// regular file and from a pipe (whose size is not known).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/FileStream.h"
#include "scratch_dir.h"

namespace {

// Writes `data` as the file `name` in `dir` and gives its path.
std::string writeFile(const kxtest::ScratchDir& dir, const std::string& name, const std::string& data) {
    const std::string path = dir.file(name);
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

// Bytes that differ from their neighbours and from those 256 or 512 away.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131u + (i >> 9));
    return s;
}

// Reads smaller than the buffer (8 KiB) go through it; larger ones go straight
// into the caller's memory, and the bytes just after them may come in the same
// read(2) into the buffer (up to 1 KiB): the sizes around those edges, reads
// that end at the file's end, and reads past it.
struct Case {
    const char* what;
    size_t fileSize;
    std::vector<size_t> reads;
} const kCases[] = {
    {"a large read ends at the file's end", 10 + 20000, {10, 20000, 1}},
    {"less than a look-ahead after a large read", 10 + 20000 + 300, {10, 20000, 100, 200, 50}},
    {"look-ahead used up to its edges", 100000,
     {10, 20000, 1023, 1, 9000, 1024, 8192, 1025, 8191, 3, 16384, 7, 40000}},
    {"the first read is large", 8192 + 5, {8192, 5, 1}},
};

// Reads `c.reads` from `in` and checks each against `data`; `sized`: the
// stream knows the file's size.
void readAndCheck(const Case& c, const std::string& data, Core::FileInStream& in, bool sized) {
    size_t at = 0;
    for (size_t n : c.reads) {
        std::string got(n, '\0');
        in.read(&got[0], static_cast<std::streamsize>(n));
        const size_t expected = std::min(n, data.size() - at);
        ASSERT_EQ(static_cast<size_t>(in.gcount()), expected) << c.what << ", read of " << n << " at " << at;
        EXPECT_TRUE(got.compare(0, expected, data, at, expected) == 0) << c.what << ", read of " << n << " at " << at;
        at += expected;
        EXPECT_EQ(in.fail(), expected < n) << c.what << ", read of " << n;
        EXPECT_EQ(in.rdbuf()->remaining(), sized ? static_cast<int64_t>(data.size() - at) : -1)
            << c.what << ", after " << at;
    }
    EXPECT_EQ(at, data.size()) << c.what;
}

TEST(FileStream, ReadsOfEverySizeFromAFile) {
    const kxtest::ScratchDir dir("filestream");
    ASSERT_FALSE(dir.path().empty());
    for (const Case& c : kCases) {
        const std::string data = pattern(c.fileSize);
        Core::FileInStream in(writeFile(dir, "bytes.bin", data).c_str());
        ASSERT_FALSE(in.fail()) << c.what;
        readAndCheck(c, data, in, true);
    }
}

// A pipe hands over what it has: large reads arrive in parts, and the part
// after a large read's bytes stays buffered for the next reads.
TEST(FileStream, ReadsOfEverySizeFromAPipe) {
    signal(SIGPIPE, SIG_IGN);  // a failed check may leave the writer without a reader
    for (const Case& c : kCases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string data = pattern(c.fileSize);
        Core::FileInStream in(("/dev/fd/" + std::to_string(fds[0])).c_str());
        ::close(fds[0]);
        ASSERT_FALSE(in.fail()) << c.what;
        std::thread writer([&] {
            // Parts of an odd size, none on the buffer's edges.
            for (size_t at = 0; at < data.size();) {
                const size_t n = std::min<size_t>(4099, data.size() - at);
                const ssize_t put = ::write(fds[1], data.data() + at, n);
                if (put <= 0) break;
                at += static_cast<size_t>(put);
            }
            ::close(fds[1]);
        });
        readAndCheck(c, data, in, false);
        in.rdbuf()->close();
        writer.join();
    }
}

} // namespace
