// The meshdump tool, run as a program on graph files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "meshdump_run.h"
#include "meshlib_test_util.h"
#include "tools/run_tool.h"

namespace {

std::vector<double> numbers(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + " ") != 0) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    std::vector<double> v;
    double d;
    while (fields >> d) v.push_back(d);
    return v;
  }
  return {};
}

TEST(MeshdumpTest, CubeFacts) {
  DumpResult r = meshdump({0xED, 0x10, 0x01, 0xFF}, "cube.kelm3d");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(numbers(r.out, "vertices"), std::vector<double>{8});
  EXPECT_EQ(numbers(r.out, "faces"), std::vector<double>{12});
  EXPECT_EQ(numbers(r.out, "bbox"), (std::vector<double>{-0.5, -0.5, -0.5, 0.5, 0.5, 0.5}));
  ASSERT_EQ(numbers(r.out, "volume").size(), 1u);
  EXPECT_NEAR(numbers(r.out, "volume")[0], 1.0, 1e-6);
  ASSERT_EQ(numbers(r.out, "varea").size(), 3u);
  for (double a : numbers(r.out, "varea")) EXPECT_NEAR(a, 0.0, 1e-9);
  EXPECT_EQ(r.out.find("material"), std::string::npos);
}

TEST(MeshdumpTest, SubdividedCubesAndMaterials) {
  GraphBytes g;
  const char name[16] = {'c', 'h', 'r', 'o', 'm', 'e'};
  g.node(KELM3D_CUBE).node(KELM3D_SUBDIVIDE, {1}).node(KELM3D_SUBDIVIDE, {2}).node(KELM3D_SURFACE, {3});
  g.bytes.insert(g.bytes.end(), name, name + 16);
  g.u8(200).u8(100).u8(0).end();
  DumpResult r = meshdump(g.bytes, "sub.kelm3d");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(numbers(r.out, "vertices"), std::vector<double>{98});
  EXPECT_EQ(numbers(r.out, "faces"), std::vector<double>{192});
  EXPECT_NEAR(numbers(r.out, "volume")[0], 1.0, 1e-6);
  EXPECT_NE(r.out.find("material chrome 200 100 0\n"), std::string::npos) << r.out;
}

TEST(MeshdumpTest, NothingLoadsGivesStatusTwo) {
  const std::vector<std::vector<uint8_t>> cases = {{}, {0xED, 0x10, 0xFF}, {0x00, 0x00}, {0xED, 0x10, 0x0D, 0, 0, 0, 0}};
  for (const auto& bytes : cases) {
    DumpResult r = meshdump(bytes, "bad.kelm3d");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "no mesh\n");
  }
}

// A FILE that is no regular file, or cannot be read, is a bad argument:
// status 2 and one line on standard error, whatever the name says it holds.
TEST(MeshdumpTest, AFileThatIsNotAReadableRegularFileIsRefused) {
  const kxtest::ScratchDir scratch("meshdump-args");
  ASSERT_FALSE(scratch.path().empty());
  const std::string& dir = scratch.path();
  ASSERT_EQ(::mkdir((dir + "/d.lwo").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/d.kelm3d").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir + "/f.lwo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/f.kelm3d").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {dir + "/d.lwo", "is a directory"},
      {dir + "/d.kelm3d", "is a directory"},
      {dir + "/f.lwo", "is not a regular file"},
      {dir + "/f.kelm3d", "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {dir + "/absent.lwo", "No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const char* options : {"", "--polygons "}) {
      SCOPED_TRACE(options + c.path);
      // Bounded in time: a read that never ends shows as status 124.
      const kxtest::Streams s =
          kxtest::runApart("timeout 60 " + std::string(MESHDUMP_PATH) + " " + options + "'" + c.path + "'");
      EXPECT_EQ(s.status, 2);
      EXPECT_EQ(s.err, "meshdump: cannot read " + c.path + ": " + c.why + "\n");
      EXPECT_EQ(s.out, "");
    }
  }
}

// A file of many gigabytes (sparse: no disk is used) is answered from its
// header, and from no more of its body than the format can hold and the LWO2
// reader can take, with the address space capped at 2 GiB and without a cap:
// none of these runs holds more than 64 MiB. An object larger than the
// reader's memory budget gets the reader's own refusal, unread.
TEST(MeshdumpTest, LargeFilesAreReadNoFurtherThanTheirFormatHolds) {
  const kxtest::ScratchDir scratch("meshdump-large");
  ASSERT_FALSE(scratch.path().empty());
  // "FORM", 96, "LWO2"; "LAYR" of 20 bytes (number, flags, pivot, empty name,
  // parent); "PNTS" of three points; "POLS" "FACE" with one triangle.
  const std::string triangle = std::string("FORM\0\0\0\x60LWO2", 12) +
                               std::string("LAYR\0\0\0\x14", 8) + std::string(20, '\0') +
                               std::string("PNTS\0\0\0\x24", 8) + std::string(12, '\0') +
                               std::string("\x3f\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x3f\x80\0\0\0\0\0\0", 24) +
                               std::string("POLS\0\0\0\x0c" "FACE\0\x03\0\0\0\x01\0\x02", 20);
  ASSERT_EQ(triangle.size(), 104u);
  const std::string hugeForm = std::string("FORM\xff\xff\xff\xf0LWO2", 12);
  const std::string overBudget = "meshdump: huge.lwo not loaded: the object and its records need ";
  const std::string budget = " bytes, more than its budget of 629145600";
  const uint64_t GiB = uint64_t(1) << 30;
  struct Case {
    const char* name;
    std::string head;  // the file's first bytes; zeros up to its size
    uint64_t size;
    int status;
    std::vector<std::string> lines;  // each one line of the output, in any order
  };
  const Case cases[] = {
      {"zeros.lwo", "", 3 * GiB, 2, {"no mesh", "meshdump: zeros.lwo not loaded: not an LWO2 object"}},
      {"zeros.lwo", "", 10 * GiB, 2, {"no mesh", "meshdump: zeros.lwo not loaded: not an LWO2 object"}},
      {"zeros.kelm3d", "", 10 * GiB, 2, {"no mesh"}},
      {"graph.kelm3d", std::string("\xED\x10\x01\xFF", 4), 3 * GiB, 0, {"vertices 8", "faces 12"}},
      {"triangle.lwo", triangle, 3 * GiB, 0, {"layer 0 0 triangle.lwo", "points 3", "polygons 1"}},
      // The "FORM" chunk as far as the file holds it: all 3 GiB, or 4 GiB of 10.
      {"huge.lwo", hugeForm, 3 * GiB, 2, {"no mesh", overBudget + "3221225472" + budget}},
      {"huge.lwo", hugeForm, 10 * GiB, 2, {"no mesh", overBudget + "4294967288" + budget}},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.file(c.name);
    {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(c.head.data(), 1, c.head.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(::truncate(path.c_str(), off_t(c.size)), 0);
    for (bool capped : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " bytes" + (capped ? ", capped" : ""));
      int status = 0;
      uint64_t peak = 0;
      // The tool names the file by the path it was given: run it in the folder.
      const std::string cmd = "cd '" + scratch.path() + "' && timeout 60 " + MESHDUMP_PATH + " " + c.name;
      const std::string out = kxtest::runCapped(cmd, capped ? 2 * GiB : 0, &status, &peak);
      EXPECT_EQ(status, c.status) << out;
      EXPECT_GT(peak, 0u);
      EXPECT_LT(peak, uint64_t(64) << 20) << out;
      size_t lines = 0;
      for (char ch : out) lines += ch == '\n';
      if (c.status != 0) {
        EXPECT_EQ(lines, c.lines.size()) << out;
      }
      for (const std::string& line : c.lines) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << " in\n" << out;
    }
    ::unlink(path.c_str());
  }
}

}  // namespace
