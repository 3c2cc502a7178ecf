#pragma once
// Frames read back from the display kept as PNG files to look at, in the
// folder named by KX_FRAME_DIR (nothing is written without it).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "img/test_codecs.h"

namespace kxtest {

// `rgb` holds glReadPixels rows, bottom row first.
inline void keepFrame(const std::vector<uint8_t>& rgb, int width, int height, const std::string& name) {
    const char* dir = std::getenv("KX_FRAME_DIR");
    if (!dir) return;
    ImgTest::PngParams p;
    p.width = width;
    p.height = height;
    const size_t row = size_t(width) * 3;
    for (int y = height - 1; y >= 0; --y)
        p.samples.insert(p.samples.end(), rgb.begin() + long(y * row), rgb.begin() + long((y + 1) * row));
    ImgTest::Bytes png = ImgTest::encodePNG(p);
    std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

} // namespace kxtest
