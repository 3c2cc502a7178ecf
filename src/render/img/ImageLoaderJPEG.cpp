// JPEG decoding from memory through libjpeg's 6.2 interface.
//
// libjpeg reports errors by longjmp. Everything the decode touches therefore
// lives in one plain heap record (no C++ object with a destructor sits in a
// frame the jump crosses), and the image under construction is held by raw
// pointer until the library is done with it.

#include "render/img/ImageLoader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <jpeglib.h>
}

#include "render/img/PixelConvert.h"

namespace Img {

namespace {

struct JpegError {
    jpeg_error_mgr mgr; // first member: libjpeg hands &mgr back as cinfo->err
    std::jmp_buf jump;
    void (*libraryEmit)(j_common_ptr, int);
    char why[JMSG_LENGTH_MAX]; // why the decode failed, once it has
};

void keepReason(JpegError* err, const char* why) {
    if (!err->why[0]) std::snprintf(err->why, sizeof err->why, "%s", why);
}

// The source hands libjpeg the resource's bytes in place, all at once: the
// Huffman decoder only takes its fast path while several kilobytes are
// buffered. Once they are used up it supplies end-of-image markers.
struct JpegSource {
    jpeg_source_mgr mgr; // first member: libjpeg hands &mgr back as cinfo->src
    const uint8_t* data;
    size_t size;
    size_t pos;
    // Set once the data has run out and end-of-image markers are being supplied.
    bool exhausted;
    JOCTET eoi[2];
};

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegError err;
    JpegSource src;
    Image1D* image1;
    Image2D* image2;
    int64_t budget;  // the largest pixel array this decode may make
};

// The library's error ends the decode with its text as the reason.
void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    keepReason(err, text);
    std::longjmp(err->jump, 1);
}

// The library's warnings are not shown: a warning that ends the decode is
// its reason (emitMessage), the others leave the picture as decoded.
void outputMessage(j_common_ptr) {}

// A warning after the data ran out means the decoder wanted bytes that are not
// there: the image is cut short. Decoding it further would only fill the rest
// of a possibly huge declared area with grey, so it ends the decode instead.
void emitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && cinfo->is_decompressor) {
        auto* src = reinterpret_cast<JpegSource*>(reinterpret_cast<j_decompress_ptr>(cinfo)->src);
        if (src && src->exhausted) (*cinfo->err->error_exit)(cinfo);
    }
    err->libraryEmit(cinfo, level);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (src->pos < src->size) {
        src->mgr.next_input_byte = src->data + src->pos;
        src->mgr.bytes_in_buffer = src->size - src->pos;
        src->pos = src->size;
    } else {
        // Out of data: an end-of-image marker, as often as asked.
        src->exhausted = true;
        src->eoi[0] = 0xFF;
        src->eoi[1] = JPEG_EOI;
        src->mgr.next_input_byte = src->eoi;
        src->mgr.bytes_in_buffer = 2;
    }
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0) return;
    size_t n = static_cast<size_t>(count);
    if (n <= src->mgr.bytes_in_buffer) {
        src->mgr.next_input_byte += n;
        src->mgr.bytes_in_buffer -= n;
        return;
    }
    // Past what is buffered (everything that was left): the next read
    // finds the data used up.
    src->mgr.next_input_byte += src->mgr.bytes_in_buffer;
    src->mgr.bytes_in_buffer = 0;
}

// Memory the library itself may hold for one decode (progressive images keep
// every coefficient); beyond it the decode fails instead of growing.
constexpr long kLibraryMemory = long(kMaxBytes);

Image* fail(JpegJob* job, const char* why = nullptr) {
    if (why) keepReason(&job->err, why);
    jpeg_destroy_decompress(&job->cinfo);
    delete job->image1;
    delete job->image2;
    job->image1 = nullptr;
    job->image2 = nullptr;
    return nullptr;
}

Image* runDecode(JpegJob* job, const uint8_t* data, size_t size, int format, bool twoD) {
    j_decompress_ptr cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->err.mgr);
    job->err.libraryEmit = job->err.mgr.emit_message;
    job->err.mgr.error_exit = errorExit;
    job->err.mgr.emit_message = emitMessage;
    job->err.mgr.output_message = outputMessage;
    if (setjmp(job->err.jump)) return fail(job);

    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kLibraryMemory;
    job->src.data = data;
    job->src.size = size;
    job->src.pos = 0;
    job->src.exhausted = false;
    job->src.mgr.init_source = initSource;
    job->src.mgr.fill_input_buffer = fillInputBuffer;
    job->src.mgr.skip_input_data = skipInputData;
    job->src.mgr.resync_to_restart = jpeg_resync_to_restart;
    job->src.mgr.term_source = termSource;
    job->src.mgr.next_input_byte = nullptr;
    job->src.mgr.bytes_in_buffer = 0;
    cinfo->src = &job->src.mgr;

    jpeg_read_header(cinfo, TRUE);
    if (const char* refused = budgetRefusal(format, cinfo->image_width, twoD ? cinfo->image_height : 1, job->budget))
        return fail(job, refused);
    // RGB samples; for the four-byte formats the library adds the alpha of
    // 255 itself, so those rows too come out ready to store.
    const bool fourBytes = format == FORMAT_RGBA || format == FORMAT_BGRA;
    cinfo->out_color_space = fourBytes ? JCS_EXT_RGBA : JCS_RGB;
    jpeg_start_decompress(cinfo);
    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    const int comps = cinfo->output_components;
    if (comps < 3 || width <= 0 || height <= 0) return fail(job, "its samples are not RGB");
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(width) * JDIMENSION(comps), 1);

    if (twoD) {
        job->image2 = new (std::nothrow) Image2D();
        if (!job->image2 || !job->image2->allocate(width, height, format)) return fail(job, "out of memory");
        uint8_t* pixels = job->image2->getData();
        const int64_t pitch = int64_t(width) * job->image2->getBytesPerPixel();
        // Rows already in the target layout are written in place.
        const bool direct = comps == job->image2->getBytesPerPixel() && comps >= 3;
        while (cinfo->output_scanline < cinfo->output_height) {
            uint8_t* target = pixels + pitch * cinfo->output_scanline;
            JSAMPROW dst = direct ? target : row[0];
            if (jpeg_read_scanlines(cinfo, &dst, 1) != 1) return fail(job, "a row could not be read");
            if (!direct) convertSamples(SampleSource::JPEG, row[0], comps, width, format, target, 1);
        }
    } else {
        job->image1 = new (std::nothrow) Image1D();
        if (!job->image1 || !job->image1->allocate(width, format)) return fail(job, "out of memory");
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return fail(job, "a row could not be read");
        convertSamples(SampleSource::JPEG, row[0], comps, width, format, job->image1->getData(), 1);
    }

    // Reports rows left unread (a 1D load of a taller image) as an error.
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    Image* image = job->image2 ? static_cast<Image*>(job->image2) : job->image1;
    job->image1 = nullptr;
    job->image2 = nullptr;
    return image;
}

} // namespace

Image* ImageLoaderJPEG::decode(const uint8_t* data, size_t size, int format, bool twoD, std::string& why) {
    JpegJob* job = new (std::nothrow) JpegJob();
    if (!job) {
        why = "out of memory";
        return nullptr;
    }
    job->budget = getByteBudget();
    Image* image = runDecode(job, data, size, format, twoD);
    if (!image) why = job->err.why;
    delete job;
    return image;
}

} // namespace Img
