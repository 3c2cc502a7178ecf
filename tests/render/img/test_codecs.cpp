/*
 * Builds test inputs in memory: encodePNG and encodeJPEG turn raw samples into PNG and JPEG byte
 * arrays, decodeJPEGtoRGB gives what libjpeg alone decodes from a JPEG, and makeResource wraps
 * bytes in a named resource for the loaders. Both libraries report fatal errors by a long jump.
 * Each function sets its jump point before the library calls that can fail, frees what it holds
 * there, and then throws (the encoders) or returns empty bytes (the decoder).
 */
#include "test_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include <png.h>
extern "C" {
#include <jpeglib.h>
}

namespace ImgTest {

namespace {

// Write callback installed by png_set_write_fn. The I/O pointer is the output vector, so each
// block libpng emits is appended in order.
void appendData(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// libpng requires a flush callback, but appending to a vector leaves nothing to flush.
void flushNothing(png_structp) {}

// The error manager comes first, so the cinfo->err pointer libjpeg passes back can be cast to the
// whole struct to reach the jump buffer.
struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// Replaces libjpeg's default error exit, which would end the process, with a jump back to the
// caller's setjmp.
void jpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->jump, 1); }

} // namespace

Bytes encodePNG(const PngParams& s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng long-jumps here on an error in any later call; the structs are freed before throwing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("test PNG encode failed");
    }
    png_set_write_fn(png, &out, appendData, flushNothing);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    // Groups the flat palette bytes into RGB triples. Trailing bytes that do not fill a triple are
    // dropped; for example, 7 bytes give 2 entries.
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3) pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
    // Palette transparency gives one alpha per palette entry, starting at entry 0. Entries past
    // the end of the list stay opaque, as PNG defines.
    if (!s.trnsAlpha.empty()) png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
    if (!s.trnsColor.empty()) {
        // A single transparent grey or RGB value. One element fills the grey field; three or more
        // also fill red, green and blue.
        png_color_16 c{};
        c.gray = s.trnsColor[0];
        if (s.trnsColor.size() >= 3) {
            c.red = s.trnsColor[0];
            c.green = s.trnsColor[1];
            c.blue = s.trnsColor[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    // Rows are taken as packed with no padding, so the stride is the byte count divided by the
    // height. For example, 9x7 RGB is 189 bytes, which gives 27 per row.
    size_t rowBytes = s.samples.size() / size_t(s.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < s.height; ++y) rows.push_back(const_cast<png_bytep>(s.samples.data() + rowBytes * y));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encodeJPEG(int width, int height, int components, const Bytes& samples, int quality, bool progressive) {
    jpeg_compress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg jumps here on error. The memory destination buffer is freed together with the
    // compressor state.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        throw std::runtime_error("test JPEG encode failed");
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows mem itself; size holds the final length only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    // Any component count other than 3 is labelled greyscale, so only 1 or 3 make sense here.
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that must be set first; quality and progression
    // then override the defaults.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation tables to baseline 8-bit values.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed, so scanline y starts at byte y * width * components.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

Bytes decodeJPEGtoRGB(const Bytes& jpeg, int* width, int* height) {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    Bytes* out = new Bytes();
    // On a libjpeg error the partly filled buffer is discarded, and the caller gets empty bytes,
    // which the tests treat as failure.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete out;
        return Bytes();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Asks libjpeg for three-channel RGB whatever the stored colour space, so a grey file also
    // yields width x height x 3 bytes.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // Sized only after jpeg_start_decompress, because output_width and output_height are set by
    // that call.
    out->resize(size_t(cinfo.output_width) * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->data() + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // The dimensions are optional outputs and are written only when a pointer is given.
    if (width) *width = int(cinfo.output_width);
    if (height) *height = int(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    Bytes result = std::move(*out);
    delete out;
    return result;
}

Core::Ref<Core::Resource> makeResource(const std::string& name, const Bytes& data) {
    Core::Ref<Core::Resource> r(new Core::Resource());
    r->setName(name);
    r->setData(data.data(), uint32_t(data.size()));
    return r;
}

} // namespace ImgTest
