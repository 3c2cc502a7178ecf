/*
 * Checks the gzip stream wrapper against zlib. It maps open modes to zlib mode strings, and opens
 * with a missing file or a rejected mode fail without creating anything. A 100000-byte pattern
 * written in one block and then one character at a time reads back whole across small and large
 * reads, ending in end of file. Writing through a buffer opened only for input leaves the ostream
 * bad.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <string>

#include "core/GzStream.h"
#include "scratch_dir.h"

using namespace Core;

// Only modes with exactly one of in or out map to a string; out with trunc gives the same "w" as
// out alone, and in combined with out, trunc or app, or no flags at all, is rejected.
TEST(GzStream, OpenModes) {
    struct Case {
        std::ios_base::openmode mode;
        const char* expect;  // nullptr: no mode string
    } cases[] = {
        {std::ios::in, "r"},
        {std::ios::in | std::ios::binary, "rb"},
        {std::ios::out, "w"},
        {std::ios::out | std::ios::trunc, "w"},
        {std::ios::out | std::ios::app, "a"},
        {std::ios::out | std::ios::app | std::ios::binary, "ab"},
        {std::ios::in | std::ios::out, nullptr},
        {std::ios::in | std::ios::trunc, nullptr},
        {std::ios::in | std::ios::app, nullptr},
        {std::ios::openmode(), nullptr},
    };
    for (const Case& c : cases) {
        std::string s;
        bool ok = gzfilebuf::openMode(c.mode, s);
        EXPECT_EQ(ok, c.expect != nullptr);
        if (c.expect) {
            EXPECT_EQ(s, c.expect);
        }
    }
}

TEST(GzStream, MissingFileAndBadModesFail) {
    kxtest::ScratchDir scratch("gzstream");
    gzifstream in(scratch.file("does-not-exist.kxz").c_str(), std::ios::in | std::ios::binary);
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.is_open());
    gzfilebuf buf;
    const std::string path = scratch.file("never-created.gz");
    EXPECT_EQ(buf.open(path.c_str(), std::ios::in | std::ios::out), nullptr);
    // The rejected mode is refused before any file is opened, so the path must still not exist.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file system was not touched";
}

TEST(GzStream, WriteThenReadEveryByteAndEndOfFile) {
    kxtest::ScratchDir scratch("gzstream");
    const std::string path = scratch.file("roundtrip.gz");
    std::string data;
    // The low byte of i * 131 repeats every 256 bytes, but i >> 7 has grown by 2 by then, so bytes
    // 256 apart differ and a read at a shifted offset shows.
    for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    {
        gzfilebuf out;
        ASSERT_TRUE(out.open(path.c_str(), std::ios::out | std::ios::binary));
        std::ostream os(&out);
        os.write(data.data(), 1000);
        // The first 1000 bytes go in as one block and the rest one character at a time, so both
        // ways into the buffer are written.
        for (size_t i = 1000; i < data.size(); ++i) os.put(data[i]);
        ASSERT_TRUE(os.good());
        // Close must succeed before the file is reopened for reading; the enclosing block also
        // ends the ostream that uses this buffer.
        ASSERT_TRUE(out.close());
    }
    gzifstream in(path.c_str(), std::ios::in | std::ios::binary);
    ASSERT_FALSE(in.fail());
    std::string back(data.size(), '\0');
    in.read(&back[0], 7);                                   // small read through the buffer
    in.read(&back[7], 70000);                               // large read straight through
    in.read(&back[70007], static_cast<std::streamsize>(data.size() - 70007));
    EXPECT_EQ(back, data);
    // Exactly data.size() bytes were read, so the next get finds end of file and sets both eofbit
    // and failbit.
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
}

TEST(GzStream, WritingToAnInputBufferFails) {
    kxtest::ScratchDir scratch("gzstream");
    const std::string path = scratch.file("input-only.gz");
    // The file is made with zlib directly, so the buffer under test only ever opens it for
    // reading.
    gzFile g = gzopen(path.c_str(), "wb");
    gzwrite(g, "abc", 3);
    gzclose(g);
    gzfilebuf buf;
    ASSERT_TRUE(buf.open(path.c_str(), std::ios::in));
    std::ostream os(&buf);
    os.put('x');
    os.flush();
    // The put has nowhere to go in an input-only buffer, so the ostream must end up bad.
    EXPECT_TRUE(os.bad());
}
