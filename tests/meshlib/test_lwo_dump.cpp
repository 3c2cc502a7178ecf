// meshdump's LWO2 mode, run as a program on written objects.
#include <string>

#include "lwo_test_util.h"
#include "meshdump_run.h"

namespace {

TEST(LwoDump, CubeAndSample) {
  DumpResult cube = meshdump(lwow::cube(), "cube.lwo");
  ASSERT_EQ(cube.status, 0) << cube.out;
  EXPECT_EQ(cube.out,
            "layer 0 0 cube.lwo\npoints 8\npolygons 12\nbbox -0.5 -0.5 -0.5 0.5 0.5 0.5\nvolume 1\n"
            "surface Default 0.779999971 0.779999971 0.779999971\n");
  DumpResult sample = meshdump(lwow::sample_object(), "sample.lwo", "--polygons");
  ASSERT_EQ(sample.status, 0) << sample.out;
  for (const char* line : {"layer 1 0 sample\npoints 12\npolygons 8\nbbox 0 0 0 4 1 0\nvolume 0\n",
                           "layer 2 1 second\npoints 3\npolygons 1\n", "surface sample.textured 1 1 1\n",
                           "surface sample.additive 1 0.5 0.200000003\n", "polygon 0 sample.textured uv 0 1 4\n",
                           "uv 0 1 0.5 0\n", "polygon 2 sample.textured uv 1 2 5\nuv 2 0 0 0\n",
                           "polygon 7 sample.additive planar_uv_2 6 10 11\n"})
    EXPECT_NE(sample.out.find(line), std::string::npos) << line << "\n" << sample.out;
  EXPECT_EQ(sample.out.find("polygon 8"), std::string::npos);
}

// Nothing to show: "no mesh", status 2, and the reader's reason on stderr.
TEST(LwoDump, NothingLoadsGivesStatusTwo) {
  std::vector<uint8_t> cut = lwow::cube();
  cut.resize(40);
  const struct {
    std::vector<uint8_t> bytes;
    std::string err;
  } cases[] = {
      {{}, "meshdump: bad.lwo not loaded: no data\n"},
      {{'F', 'O', 'R', 'M'}, "meshdump: bad.lwo not loaded: not an LWO2 object\n"},
      {{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', 'B'}, "meshdump: bad.lwo not loaded: not an LWO2 object\n"},
      {cut, ""},
  };
  for (const auto& c : cases) {
    DumpResult r = meshdump(c.bytes, "bad.lwo");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "no mesh\n");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      // A cut object: one line naming it, with a reason.
      EXPECT_EQ(r.err.compare(0, 29, "meshdump: bad.lwo not loaded:"), 0) << r.err;
      EXPECT_GT(r.err.size(), 31u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
  }
  // ".kelm3d" in the name wins: the graph reader refuses these bytes.
  DumpResult graph = meshdump(lwow::cube(), "x.lwo.kelm3d");
  EXPECT_EQ(graph.status, 2);
  EXPECT_EQ(graph.out, "no mesh\n");
}

}  // namespace
