// PNG decoding from memory through libpng 1.6.
//
// libpng reports errors by longjmp to the read structure's jump buffer, so as
// with the JPEG loader every piece of decode state lives in one plain record
// and the image under construction is held by raw pointer.

#include "render/img/ImageLoader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>

#include "render/img/PixelConvert.h"

namespace Img {

namespace {

struct PngJob {
    const uint8_t* data;
    size_t size;
    size_t pos;
    png_structp png;
    png_infop info;
    uint8_t* row;
    Image1D* image1;
    Image2D* image2;
    png_uint_32 width;
    png_uint_32 height;
    int depth;
    int colorType;
    int interlace;
    int channels;
    int64_t budget;  // the largest pixel array this decode may make
    char why[200];   // why the decode failed, once it has
};

void keepReason(PngJob* job, const char* why) {
    if (!job->why[0]) std::snprintf(job->why, sizeof job->why, "%s", why);
}

// libpng's errors end the decode with their text as its reason; its
// warnings are not shown.
void pngError(png_structp png, png_const_charp message) {
    keepReason(static_cast<PngJob*>(png_get_error_ptr(png)), message ? message : "the PNG data is damaged");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep out, size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job->size - job->pos) png_error(png, "PNG data ends early");
    std::memcpy(out, job->data + job->pos, count);
    job->pos += count;
}

Image* fail(PngJob* job, const char* why = nullptr) {
    if (why) keepReason(job, why);
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    std::free(job->row);
    job->row = nullptr;
    delete job->image1;
    delete job->image2;
    job->image1 = nullptr;
    job->image2 = nullptr;
    return nullptr;
}

// 2D keeps every row, 1D the first.
Image* runDecode(PngJob* job, int format, bool twoD) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, pngError, pngWarning);
    if (!job->png) return fail(job, "out of memory");
    job->info = png_create_info_struct(job->png);
    if (!job->info) return fail(job, "out of memory");
    if (setjmp(png_jmpbuf(job->png))) return fail(job);

    png_set_user_limits(job->png, png_uint_32(kMaxSide), png_uint_32(kMaxSide));
    png_set_read_fn(job->png, job, readData);
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->depth, &job->colorType, &job->interlace,
                 nullptr, nullptr);
    if (job->colorType == PNG_COLOR_TYPE_PALETTE && job->depth <= 8) png_set_expand(job->png);
    if (job->colorType == PNG_COLOR_TYPE_GRAY && job->depth < 8) png_set_expand(job->png);
    if (png_get_valid(job->png, job->info, PNG_INFO_tRNS)) png_set_expand(job->png);
    if (job->depth == 16) png_set_strip_16(job->png);
    if (job->colorType == PNG_COLOR_TYPE_GRAY || job->colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job->png);
    // Without alpha, a four-byte format gets the alpha of 255 from libpng, so
    // its rows come out ready to store.
    const bool fourBytes = format == FORMAT_RGBA || format == FORMAT_BGRA;
    if (fourBytes && !(job->colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(job->png, job->info, PNG_INFO_tRNS))
        png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    // Interlaced images are read pass by pass as libpng delivers them (no
    // interlace handling) and each pass's pixels placed where they belong.
    png_read_update_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->depth, &job->colorType, &job->interlace,
                 nullptr, nullptr);
    job->channels = png_get_channels(job->png, job->info);
    if (job->channels != 3 && job->channels != 4) return fail(job, "its samples are not RGB or RGBA");

    const int width = static_cast<int>(job->width);
    const int rows = twoD ? static_cast<int>(job->height) : 1;
    if (const char* refused = budgetRefusal(format, job->width, rows, job->budget)) return fail(job, refused);
    const size_t rowBytes = png_get_rowbytes(job->png, job->info);
    if (rowBytes < size_t(width) * size_t(job->channels)) return fail(job, "its rows are shorter than its width");
    job->row = static_cast<uint8_t*>(std::malloc(rowBytes));
    if (!job->row) return fail(job, "out of memory");

    uint8_t* pixels;
    if (twoD) {
        job->image2 = new (std::nothrow) Image2D();
        if (!job->image2 || !job->image2->allocate(width, rows, format)) return fail(job, "out of memory");
        pixels = job->image2->getData();
    } else {
        job->image1 = new (std::nothrow) Image1D();
        if (!job->image1 || !job->image1->allocate(width, format)) return fail(job, "out of memory");
        pixels = job->image1->getData();
    }
    const int64_t bpp = bytesPerPixel(format);
    const int64_t pitch = int64_t(width) * bpp;

    // Rows already in the target layout are read in place.
    const bool direct = job->channels == bpp && int64_t(rowBytes) == pitch;
    if (job->interlace == PNG_INTERLACE_NONE && direct) {
        for (int y = 0; y < rows; ++y) png_read_row(job->png, pixels + pitch * y, nullptr);
    } else if (job->interlace == PNG_INTERLACE_NONE) {
        for (int y = 0; y < rows; ++y) {
            png_read_row(job->png, job->row, nullptr);
            convertSamples(SampleSource::PNG, job->row, job->channels, width, format, pixels + pitch * y, 1);
        }
    } else {
        for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
            const png_uint_32 passCols = PNG_PASS_COLS(job->width, pass);
            const png_uint_32 passRows = PNG_PASS_ROWS(job->height, pass);
            if (passCols == 0 || passRows == 0) continue; // libpng skips empty passes
            const int64_t x0 = PNG_PASS_START_COL(pass);
            const int step = PNG_PASS_COL_OFFSET(pass);
            for (png_uint_32 r = 0; r < passRows; ++r) {
                png_read_row(job->png, job->row, nullptr);
                const int64_t y = PNG_ROW_FROM_PASS_ROW(r, pass);
                if (y < rows)
                    convertSamples(SampleSource::PNG, job->row, job->channels, int(passCols), format,
                                   pixels + pitch * y + x0 * bpp, step);
            }
        }
    }

    png_destroy_read_struct(&job->png, &job->info, nullptr);
    std::free(job->row);
    job->row = nullptr;
    Image* image = job->image2 ? static_cast<Image*>(job->image2) : job->image1;
    job->image1 = nullptr;
    job->image2 = nullptr;
    return image;
}

} // namespace

Image* ImageLoaderPNG::decode(const uint8_t* data, size_t size, int format, bool twoD, std::string& why) {
    PngJob* job = new (std::nothrow) PngJob();
    if (!job) {
        why = "out of memory";
        return nullptr;
    }
    job->data = data;
    job->size = size;
    job->budget = getByteBudget();
    Image* image = runDecode(job, format, twoD);
    if (!image) why = job->why;
    delete job;
    return image;
}

} // namespace Img
