/*
 * Builds the sample demo's GLSL content. Program texts read from KX_GLSL_DIR become GLSL
 * resources, and a ripple picture drawn in code becomes the displacement image. The texture and
 * shader registries gain two render targets, that image's texture and a set binding the
 * tone-mapping program. addGLSLContent looks up the checker "sample.png" while it runs, so the
 * checker must already be registered.
 */
#include "glsl_content.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "../input_file.h"
#include "core/Message.h"
#include "render/GLSLResource.h"
#include "render/Shader.h"
#include "render/State.h"
#include "render/img/Image.h"
#include "render_content.h"

namespace mkdemo {

namespace {

using Core::Ref;

constexpr int kSide = 64;

// Red is two sine periods down the tile and green three cosine periods across it. 127.5 plus or
// minus 127 keeps every value in 1..255: x = 0 gives green lround(254.5) = 255, and y = 0 gives
// red lround(127.5) = 128.
std::vector<uint8_t> ripplesRGBA() {
    std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
    const float k = 2.0f * 3.14159265f / kSide;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &px[(size_t(y) * kSide + x) * 4];
            // Whole periods across the tile, so it repeats without seams.
            p[0] = static_cast<uint8_t>(std::lround(127.5f + 127.0f * std::sin(k * 2 * y)));
            p[1] = static_cast<uint8_t>(std::lround(127.5f + 127.0f * std::cos(k * 3 * x)));
            p[2] = 128;
            p[3] = 255;
        }
    return px;
}

} // namespace

const char* const kGLSLPrograms[4] = {"blur.glsl", "glow.glsl", "displacement.glsl", "tonemapping.glsl"};

std::string glslProgramText(const std::string& name) {
    const std::string path = std::string(KX_GLSL_DIR) + "/" + name;
    // A resource holds at most 2^32 - 1 bytes.
    std::string text;
    const kxtool::InputError error = kxtool::readInputFile(path, text, 0xFFFFFFFFull);
    if (error.memory) throw Core::OutOfMemory("cannot read " + path + ": " + error.why);
    if (!error.empty()) throw std::runtime_error("cannot read " + path + ": " + error.why);
    return text;
}

// With elements = 8 the first program declares vec4 a[8] and indexes it by mod(gl_FragCoord.x,
// 8.0). The later programs only point both shader sections at unused0.glsl. A count of 0 adds
// nothing.
void addUnusedGLSLPrograms(Core::KXCFormat& kxc, int count, int elements) {
    const std::string e = std::to_string(elements);
    for (int i = 0; i < count; ++i) {
        Ref<Rend::GLSLResource> r(new Rend::GLSLResource());
        r->setName("unused" + std::to_string(i) + ".glsl");
        const std::string text =
            i == 0 ? "#vertexprogram\nvoid main() { gl_Position = ftransform(); }\n#fragmentprogram\nuniform vec4 a[" + e +
                         "];\nvoid main() { gl_FragColor = a[int(mod(gl_FragCoord.x, " + e + ".0))]; }\n"
                   : "#vertexprogram( unused0.glsl)\n#fragmentprogram( unused0.glsl)\n";
        r->setData(text.data(), static_cast<uint32_t>(text.size()));
        kxc.add(r);
    }
}

void addGLSLContent(Core::KXCFormat& kxc) {
    for (const char* name : kGLSLPrograms) {
        Ref<Rend::GLSLResource> r(new Rend::GLSLResource());
        r->setName(name);
        const std::string text = glslProgramText(name);
        r->setData(text.data(), static_cast<uint32_t>(text.size()));
        kxc.add(r);
    }
    kxc.add(imageResource("displace.png", encodePNG(ripplesRGBA(), kSide, kSide), Img::FORMAT_RGBA, "ripples"));

    Rend::TextureRegistry& textures = Rend::TextureRegistry::instance();
    textures.add(Ref<Rend::Texture>(new Rend::InternalTexture("blur.target", 256, 256, Img::FORMAT_RGBA)));
    textures.add(Ref<Rend::Texture>(new Rend::InternalTexture("glow.target", 256, 256, Img::FORMAT_RGBA)));
    // Refers by name to the "displace.png" image resource added to the container above.
    textures.add(textureImage("displace.png", 1));

    // The program state names its program; the writer needs only the name.
    Ref<Rend::GLSLProgram> tonemapping(new Rend::GLSLProgram());
    tonemapping->setName("tonemapping.glsl");
    Ref<Rend::ProgramState> program(new Rend::ProgramState());
    program->setEnabled(true);
    program->program = tonemapping;
    Ref<Rend::TextureState> picture(new Rend::TextureState());
    picture->setEnabled(true);
    picture->sampler = "Texture";
    // The lookup happens here, so the checker texture must be in the registry before this call, or
    // the state gets whatever find returns for a missing name.
    picture->texture = textures.find("sample.png");
    Ref<Rend::Shader> set(new Rend::Shader("sample.program"));
    set->addState(program);
    set->addState(picture);
    Rend::ShaderRegistry::instance().add(set);
}

} // namespace mkdemo
