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

TEST(LwoDump, NothingLoadsGivesStatusTwo) {
  std::vector<uint8_t> cut = lwow::cube();
  cut.resize(40);
  for (const auto& bytes : {std::vector<uint8_t>{}, cut, std::vector<uint8_t>{'F', 'O', 'R', 'M'}}) {
    DumpResult r = meshdump(bytes, "bad.lwo");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "no mesh\n");
  }
  // ".kelm3d" in the name wins: the graph reader refuses these bytes.
  DumpResult graph = meshdump(lwow::cube(), "x.lwo.kelm3d");
  EXPECT_EQ(graph.status, 2);
  EXPECT_EQ(graph.out, "no mesh\n");
}

}  // namespace
