#include "render_content.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Property.h"
#include "render/PBufferWIN32.h"
#include "render/Registration.h"
#include "render/RendResource.h"
#include "render/Shader.h"
#include "render/TextureKinds.h"
#include "render/img/ImageManager.h"
#include "render/img/ImageResource.h"

namespace mkdemo {

namespace {

using Core::Ref;
using Bytes = std::vector<uint8_t>;

constexpr int kSide = 64;

// White with an alpha that falls off from the centre: the spline brush's stamp.
Bytes softBrushRGBA() {
    Bytes px(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &px[(size_t(y) * kSide + x) * 4];
            const int dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;
            const int d2 = dx * dx + dy * dy, r2 = kSide * kSide;
            p[0] = p[1] = p[2] = 255;
            p[3] = d2 >= r2 ? 0 : static_cast<uint8_t>(255 - 255 * d2 / r2);
        }
    return px;
}

} // namespace

Bytes encodePNG(const Bytes& rgba, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("mkdemo: PNG encoding failed");
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("mkdemo: PNG encoding failed");
    out.resize(size);
    return out;
}

Bytes checkerRGBA(int shift, bool ramp) {
    Bytes px(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &px[(size_t(y) * kSide + x) * 4];
            const bool light = (((x + shift) / 8) + ((y + shift) / 8)) % 2 == 0;
            p[0] = light ? 240 : 30;
            p[1] = light ? 200 : 40;
            p[2] = light ? 60 : 90;
            p[3] = static_cast<uint8_t>(ramp ? 255 - y * 3 : 255);
        }
    return px;
}

Bytes gradientRGB(int side) {
    Bytes px(size_t(side) * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t* p = &px[(size_t(y) * side + x) * 3];
            p[0] = static_cast<uint8_t>(x * 256 / side);
            p[1] = static_cast<uint8_t>(y * 256 / side);
            p[2] = static_cast<uint8_t>(255 - (x + y) * 128 / side);
        }
    return px;
}

Bytes encodeJPEG(const Bytes& rgb, int width, int height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr); // errors end the tool: the input is our own
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Ref<Core::Resource> imageResource(const std::string& name, const Bytes& data, int format, const std::string& alias) {
    Ref<Img::ImageResource> r(new Img::ImageResource());
    r->setName(name);
    r->setData(data.data(), static_cast<uint32_t>(data.size()));
    Core::dynamicRef<Core::IntegerProperty>(r->find("Format"))->setValue(format);
    Core::dynamicRef<Core::StringProperty>(r->find("Alias"))->setValue(alias);
    return r;
}

// A texture image names its image by the image's name; the writer needs
// only the name, not the pixels.
Ref<Rend::TextureImage> textureImage(const std::string& imageName, int filter) {
    Ref<Img::Image> image(new Img::Image2D());
    image->setName(imageName);
    Ref<Rend::TextureImage> t(new Rend::TextureImage(image));
    t->setFilter(filter);
    return t;
}

namespace {

Ref<Rend::TextureState> textureState(const Ref<Rend::Texture>& texture, int unit) {
    Ref<Rend::TextureState> s(new Rend::TextureState());
    s->setEnabled(true);
    s->unit = unit;
    s->texture = texture;
    return s;
}

// A set that adds `texture` on unit 0 with blending (the source factor's
// code `source`, destination ONE), without depth writes or culling.
Ref<Rend::Shader> adding(const std::string& name, int source, const Ref<Rend::Texture>& texture) {
    Ref<Rend::Shader> s(new Rend::Shader(name));
    Ref<Rend::BlendState> blend(new Rend::BlendState());
    blend->setEnabled(true);
    blend->source = source;
    blend->destination = 1; // ONE
    s->addState(blend);
    Ref<Rend::ZBufferState> depth(new Rend::ZBufferState());
    depth->depthWrite = 0;
    s->addState(depth);
    Ref<Rend::CullState> cull(new Rend::CullState());
    cull->setEnabled(false);
    s->addState(cull);
    s->addState(textureState(texture, 0));
    return s;
}

} // namespace

void addRenderContent(Core::KXCFormat& kxc) {
    Img::ImageManager::instance(); // registers "ImageResource"
    Rend::registerCreators();

    kxc.add(imageResource("sample.png", encodePNG(checkerRGBA(0, true), kSide, kSide), Img::FORMAT_RGBA, "checker"));
    kxc.add(imageResource("sample.jpg", encodeJPEG(gradientRGB(kSide), kSide, kSide), Img::FORMAT_RGB, "gradient"));
    kxc.add(imageResource("brush.png", encodePNG(softBrushRGBA(), kSide, kSide), Img::FORMAT_RGBA, "brush"));

    Rend::TextureRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    Rend::TextureRegistry& textures = Rend::TextureRegistry::instance();
    Ref<Rend::TextureImage> checker = textureImage("sample.png", 5);
    Ref<Rend::TextureImage> gradient = textureImage("sample.jpg", 1);
    textures.add(checker);
    textures.add(gradient);
    Ref<Rend::TextureImage> brush = textureImage("brush.png", 1);
    textures.add(brush);
    textures.add(Ref<Rend::Texture>(new Rend::InternalTexture("screen.copy", 256, 256, Img::FORMAT_RGBA)));
    textures.add(Ref<Rend::Texture>(new Rend::DepthTexture("shadow.depth", 256, 256)));
    // Never created here: the player makes the pbuffer when it reads the texture.
    Ref<Rend::PBuffer> offscreen(new Rend::PBufferWIN32());
    offscreen->setName("offscreen");
    offscreen->setSize(256, 256, false);
    textures.add(Ref<Rend::Texture>(new Rend::PBufferTexture(offscreen)));
    // The blurs' destinations hold colour only. The radial and spiral passes
    // blend with (source alpha, one minus source alpha), which applies to
    // the framebuffer's alpha as well: an opaque picture comes out of the six
    // passes of radius 32 with alpha 0.4, and drawn source-over it would let
    // the background through. Read from these, every picture is opaque.
    for (const char* blur : {"blur.box", "blur.radial", "blur.spiral"})
        textures.add(Ref<Rend::Texture>(new Rend::InternalTexture(blur, 256, 256, Img::FORMAT_RGB)));

    Rend::ShaderRegistry& shaders = Rend::ShaderRegistry::instance();
    Ref<Rend::Shader> textured(new Rend::Shader("sample.textured"));
    textured->addState(textureState(checker, 0));
    textured->addState(Ref<Rend::State>(new Rend::MaterialState()));
    textured->addState(Ref<Rend::State>(new Rend::ZBufferState()));
    shaders.add(textured);

    shaders.add(adding("sample.additive", 1, gradient)); // ONE
    // Soft round sparks: the brush's alpha weighs the colour added, so
    // overlapping particles brighten towards their centres instead of
    // adding up square by square.
    shaders.add(adding("sample.sparks", 4, brush)); // SRC_ALPHA

    kxc.add(Ref<Core::Resource>(new Rend::RendResource()));
}

void usePBuffers(int count, int width, int height) {
    std::vector<Ref<Rend::Texture>> textures = Rend::TextureRegistry::instance().getList();
    Rend::TextureRegistry::destroy();
    for (const Ref<Rend::Texture>& t : textures)
        if (!dynamic_cast<Rend::PBufferTexture*>(t.get())) Rend::TextureRegistry::instance().add(t);
    for (int i = 0; i < count; ++i) {
        Ref<Rend::PBuffer> p(new Rend::PBufferWIN32());
        p->setName("p" + std::to_string(i));
        p->setSize(width, height, false);
        Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(new Rend::PBufferTexture(p)));
    }
}

} // namespace mkdemo
