// Decoding a 2048 x 2048 PNG and JPEG through the image manager, against the
// bare library decode of the same bytes (libpng's and libjpeg's own read loops
// into one buffer), measured in the same run. Prints manager / bare ratios.
//
//   bench_img [--smoke]

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>
extern "C" {
#include <jpeglib.h>
}

#include "render/img/ImageManager.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Side of the square test picture: 2048 × 2048 × 3 = 12,582,912 bytes of RGB.
constexpr int kSide = 2048;

// A picture with smooth areas, edges and some noise, so that both encoders
// have realistic work.
Bytes makePicture() {
    // Interleaved RGB rows, top row first, 6144 bytes each.
    Bytes rgb(size_t(kSide) * kSide * 3);
    // A fixed seed gives the same picture, and so the same file sizes, on every run.
    uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Linear congruential step; the top four bits make the noise, 0 to 15.
            seed = seed * 1664525u + 1013904223u;
            uint8_t noise = uint8_t(seed >> 28);
            uint8_t* p = &rgb[(size_t(y) * kSide + x) * 3];
            // Squares of 64 pixels alternate, which gives the edges.
            bool tile = ((x >> 6) ^ (y >> 6)) & 1;
            // uint8_t casts wrap: x / 8 runs 0 to 255, and adding noise can wrap past 255 to small
            // values.
            p[0] = uint8_t(x / 8 + noise);
            p[1] = uint8_t(tile ? 200 - y / 16 : y / 8);
            p[2] = uint8_t((x + y) / 16 + noise);
        }
    return rgb;
}

// libpng write callback: appends each chunk to the Bytes passed as the io pointer.
void appendData(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Nothing to flush in memory.
void flushNothing(png_structp) {}

Bytes encodePNG(const Bytes& rgb) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here, which becomes an exception.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG encode failed");
    png_set_write_fn(png, &out, appendData, flushNothing);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y) png_write_row(png, rgb.data() + size_t(y) * kSide * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encodeJPEG(const Bytes& rgb) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Set after jpeg_set_defaults, which would otherwise reset the quality.
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, one row per call.
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is non-const; the input rows are only read.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(cinfo.next_scanline) * kSide * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated the buffer; it is copied out and freed with free.
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

// Read position into an in-memory file.
struct MemReader {
    const Bytes* data;
    size_t pos;
};
void readMem(png_structp png, png_bytep out, size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // pos never exceeds size, so the subtraction cannot wrap; a read past the end raises a libpng
    // error, which longjmps to the setjmp in barePNG.
    if (n > r->data->size() - r->pos) png_error(png, "short");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// libpng's own row loop into one new buffer.
void barePNG(const Bytes& file, std::unique_ptr<uint8_t[]>& pixels) {
    MemReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG decode failed");
    png_set_read_fn(png, &reader, readMem);
    png_read_info(png, info);
    // No transforms are requested, so the rows stay in the file's own format, 8-bit RGB at 6144
    // bytes each.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // One allocation for the whole image, rowBytes × height.
    pixels.reset(new uint8_t[rowBytes * height]);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.get() + rowBytes * y, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// libjpeg's own scanline loop into one new buffer.
void bareJPEG(const Bytes& file, std::unique_ptr<uint8_t[]>& pixels) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // Set between the header read and the start of decompression, where libjpeg takes output
    // parameters.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * cinfo.output_components;
    pixels.reset(new uint8_t[rowBytes * cinfo.output_height]);
    // jpeg_read_scanlines advances output_scanline.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.get() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

double seconds(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Figure {
    const char* what;
    // 1e9 seconds is a start value that the first counted round always replaces.
    double bare = 1e9;
    double manager = 1e9;
};

// Alternates the two decodes, keeping the best time of each.
Figure measure(const char* what, const Bytes& file, const std::string& name, int format, int reps) {
    Figure f{what};
    Core::Ref<Core::Resource> res(new Core::Resource());
    res->setName(name);
    res->setData(file.data(), uint32_t(file.size()));
    // The bare decoder is picked by a .png suffix; any other name goes through the JPEG path.
    const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    // Round 0 warms caches and the allocator up and is not counted.
    for (int i = 0; i <= reps; ++i) {
        std::unique_ptr<uint8_t[]> pixels;
        // The bare decode always yields the file's RGB, whatever format the manager is asked for.
        double bare = seconds([&] { png ? barePNG(file, pixels) : bareJPEG(file, pixels); });
        pixels.reset();
        Core::Ref<Img::Image> img;
        double manager = seconds([&] { img = Img::ImageManager::instance().load2D(res, format); });
        // Round 0 is run but not kept, so reps = 15 means 16 decodes of each kind.
        if (i > 0) {
            f.bare = std::min(f.bare, bare);
            f.manager = std::min(f.manager, manager);
        }
        // Checked after timing, so a failed load still fails the run.
        if (!img) throw std::runtime_error(std::string("the image manager decoded nothing: ") + what);
        Img::ImageManager::destroy(); // keep one image alive at a time
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    // Counted rounds; each measure runs one more as warm-up.
    const int reps = smoke ? 2 : 15;
    try {
        const Bytes rgb = makePicture();
        const Bytes png = encodePNG(rgb);
        const Bytes jpeg = encodeJPEG(rgb);
        std::printf("bench_img: %dx%d, PNG %zu bytes, JPEG %zu bytes, best of %d%s\n", kSide, kSide, png.size(),
                    jpeg.size(), reps, smoke ? " (smoke)" : "");
        const Figure figures[] = {
            measure("PNG  -> RGB ", png, "bench.png", Img::FORMAT_RGB, reps),
            measure("PNG  -> RGBA", png, "bench.png", Img::FORMAT_RGBA, reps),
            measure("JPEG -> RGB ", jpeg, "bench.jpg", Img::FORMAT_RGB, reps),
            measure("JPEG -> RGBA", jpeg, "bench.jpg", Img::FORMAT_RGBA, reps),
        };
        for (const Figure& f : figures)
            std::printf("  %s  bare %7.2f ms  manager %7.2f ms  ratio %.3f (target 1.15)\n", f.what, f.bare * 1e3,
                        f.manager * 1e3, f.manager / f.bare);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_img: %s\n", e.what());
        return 1;
    }
    return 0;
}
