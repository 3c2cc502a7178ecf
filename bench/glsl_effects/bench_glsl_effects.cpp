// The four GLSL effects with the sample's programs in an 800 x 600 window,
// each frame against a hand-written bare OpenGL version of the same work
// measured in the same run, interleaved: Blur and Glow into 256² and 512²
// destinations at 1 and 4 iterations (same program, quads, uniforms and
// glCopyTexSubImage2D copies), Displacement and Tonemapping against one bare
// quad through the same program. Median milliseconds per frame (glFinish
// included) and the best frame; the empty frame (clear and finish) beside.
// Also, from the best frames: the cost per pixel from 256² to 512², and 4
// iterations against 1. After each blur and glow race both destinations are
// read back and compared: the bare passes must leave the same pixels, so they
// sample with the same clamped wrap the effects set on every pass.
//
//   bench_glsl_effects [--smoke | --items]   needs an X display; full: 40 frames each, smoke: 3;
//                                            --items: the blur's per-pass state item by item

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/GLSLEffects.h"
#include "effects/Registration.h"
#include "glsl_content.h"
#include "render/ApplicationAdapter.h"
#include "render/TextureKinds.h"

namespace {

using Clock = std::chrono::steady_clock;
using Core::Ref;

constexpr int kW = 800, kH = 600;

class Host : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// One timed frame: clear, the work, glFinish.
double frame(const std::function<void()>& work) {
    glFinish();
    const auto t0 = Clock::now();
    glClear(GL_COLOR_BUFFER_BIT);
    work();
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Median and best frame of each side.
struct Pair {
    double effect = 0, bare = 0, bestEffect = 0, bestBare = 0;
};

Pair race(int frames, const std::function<void()>& effect, const std::function<void()>& bare) {
    std::vector<double> a, b;
    frame(effect); // first use makes textures
    frame(bare);
    for (int i = 0; i < frames; ++i) {
        if (i % 2 == 0) {
            a.push_back(frame(effect));
            b.push_back(frame(bare));
        } else {
            b.push_back(frame(bare));
            a.push_back(frame(effect));
        }
    }
    return {median(a), median(b), best(a), best(b)};
}

Ref<Rend::GLSLProgram> program(Host& host, const char* name) {
    Ref<Rend::GLSLProgram> p(new Rend::GLSLProgram());
    p->loadText(mkdemo::glslProgramText(name), &host);
    p->setName(name);
    host.addGLSLProgram(p);
    return p;
}

Ref<Rend::Texture> checker(const std::string& name, int side) {
    Ref<Img::Image2D> img(new Img::Image2D());
    img->setName(name);
    img->allocate(side, side, Img::FORMAT_RGBA);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t* p = img->getData() + (size_t(y) * side + x) * 4;
            const bool light = ((x / 8) + (y / 8)) % 2 == 0;
            p[0] = light ? 240 : 30;
            p[1] = light ? 200 : 40;
            p[2] = light ? 60 : 90;
            p[3] = 255;
        }
    Ref<Rend::TextureImage> t(new Rend::TextureImage(Ref<Img::Image>(img)));
    Rend::TextureRegistry::instance().add(t);
    return t;
}

void texturedQuad(float w, float h) {
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(0, 1);
    glVertex2f(0, h);
    glTexCoord2f(1, 1);
    glVertex2f(w, h);
    glTexCoord2f(1, 0);
    glVertex2f(w, 0);
    glEnd();
}

void ortho(double right, double bottom, double top) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, right, bottom, top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The glow's first pass: the sample's Multiply and Color.
constexpr float kMultiply = 2.0f, kTint[3] = {0.1f, 0.05f, 0.0f};

// The bare passes' set-up: the side² viewport, the program in use, 2D
// texturing on and both textures clamped.
void beginBare(GLhandleARB h, GLuint source, GLuint destination, int side) {
    glViewport(0, 0, side, side);
    ortho(side, 0, side);
    glUseProgramObjectARB(h);
    glEnable(GL_TEXTURE_2D);
    for (GLuint t : {source, destination}) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
}

// The blur's passes by hand: locations looked up once, no state saved, both
// textures clamped once a frame (the effects clamp every input they bind, and
// clamped sampling costs more than the default repeat).
void bareSeparable(const Rend::GLSLProgram& p, GLuint source, GLuint destination, int side, int iterations,
                   bool glow) {
    const GLhandleARB h = p.getHandle();
    const GLint factor = glGetUniformLocationARB(h, "factor"), scale = glGetUniformLocationARB(h, "scale"),
                color = glGetUniformLocationARB(h, "color");
    beginBare(h, source, destination, side);
    glUniform1fARB(factor, glow ? kMultiply : 1.0f);
    if (glow) glUniform3fARB(color, kTint[0], kTint[1], kTint[2]);
    for (int i = 0; i < iterations; ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            glUniform2fARB(scale, axis == 0 ? 1.0f / side : 0.0f, axis == 0 ? 0.0f : 1.0f / side);
            glBindTexture(GL_TEXTURE_2D, i == 0 && axis == 0 ? source : destination);
            texturedQuad(static_cast<float>(side), static_cast<float>(side));
            glBindTexture(GL_TEXTURE_2D, destination);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, side, side);
            if (glow && i == 0 && axis == 0) {
                glUniform1fARB(factor, 1.0f);
                glUniform3fARB(color, 0.0f, 0.0f, 0.0f);
            }
        }
    }
    glDisable(GL_TEXTURE_2D);
    glUseProgramObjectARB(0);
    glViewport(0, 0, kW, kH);
}

// The per-pass state the effects add to the bare passes, one item at a time:
// each `--items` row is the bare blur with that item against the bare blur.
enum Item : unsigned {
    kLookups = 1,     // a uniform location look-up on every set
    kIsTexture = 2,   // the name checks in the input's bind and in the copy
    kEnables = 4,     // texture enable and disable around the quad and the copy
    kUnits = 8,       // selecting the (same) unit for bind, unbind and unbind-before-bind
    kTexState = 16,   // clamp, modulate and no texture-coordinate generation
    kFrameState = 32, // enable bits, viewport, scissor and matrices saved and restored
};

void bareWithItems(const Rend::GLSLProgram& p, GLuint source, GLuint destination, int side, int iterations,
                   unsigned items) {
    const GLhandleARB h = p.getHandle();
    GLint scale = glGetUniformLocationARB(h, "scale");
    GLint vp[4] = {0, 0, 0, 0};
    if (items & kFrameState) {
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glGetIntegerv(GL_VIEWPORT, vp);
        glScissor(0, 0, side, side);
        glEnable(GL_SCISSOR_TEST);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    beginBare(h, source, destination, side);
    glUniform1fARB(glGetUniformLocationARB(h, "factor"), 1.0f);
    for (int i = 0; i < iterations; ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            const GLuint input = i == 0 && axis == 0 ? source : destination;
            if (items & kLookups) scale = glGetUniformLocationARB(h, "scale");
            glUniform2fARB(scale, axis == 0 ? 1.0f / side : 0.0f, axis == 0 ? 0.0f : 1.0f / side);
            if (items & kUnits) glActiveTextureARB(GL_TEXTURE0_ARB);
            if (items & kEnables) glDisable(GL_TEXTURE_2D);
            if (items & kUnits) glActiveTextureARB(GL_TEXTURE0_ARB);
            if (items & kIsTexture) (void)glIsTexture(input);
            if (items & kEnables) glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, input);
            if (items & kTexState) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                glDisable(GL_TEXTURE_GEN_Q);
                glDisable(GL_TEXTURE_GEN_R);
                glDisable(GL_TEXTURE_GEN_S);
                glDisable(GL_TEXTURE_GEN_T);
            }
            texturedQuad(static_cast<float>(side), static_cast<float>(side));
            if (items & kUnits) glActiveTextureARB(GL_TEXTURE0_ARB);
            if (items & kEnables) glDisable(GL_TEXTURE_2D);
            if (items & kIsTexture) (void)glIsTexture(destination);
            glBindTexture(GL_TEXTURE_2D, destination);
            if (items & kEnables) glEnable(GL_TEXTURE_2D);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, side, side);
            if (items & kEnables) glDisable(GL_TEXTURE_2D);
        }
    }
    glDisable(GL_TEXTURE_2D);
    glUseProgramObjectARB(0);
    if (items & kFrameState) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        glScissor(vp[0], vp[1], vp[2], vp[3]);
        glDepthMask(GL_TRUE);
        glPopAttrib();
    } else {
        glViewport(0, 0, kW, kH);
    }
}

template <class E>
Ref<E> separable(const std::string& destination, int iterations) {
    Ref<E> e(new E());
    Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Source"))->setValue(std::string("source"));
    Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Destination"))->setValue(destination);
    Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("Iterations"))->setValue(iterations);
    if (std::is_same<E, EFX::GlowEffect>::value) {
        Core::dynamicRef<Core::FloatVariable>(e->Core::VariableMap::find("Multiply"))->setValue(kMultiply);
        Core::dynamicRef<Core::Vector4Variable>(e->Core::VariableMap::find("Color"))
            ->setValue(kTint[0], kTint[1], kTint[2], 1.0f);
    }
    e->init();
    return e;
}

std::vector<uint8_t> texels(GLuint texture, int side) {
    std::vector<uint8_t> out(size_t(side) * side * 4, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const bool items = argc > 1 && std::strcmp(argv[1], "--items") == 0;
    const int frames = smoke ? 3 : items ? 80 : 40;

    Host host;
    Rend::WindowSettings ws;
    ws.width = kW;
    ws.height = kH;
    ws.fullscreen = false;
    host.setWindowSettings(ws);
    host.open();
    host.queryLimits();
    host.resetViewport();
    Ref<Rend::GLSLProgram> blurProgram = program(host, "blur.glsl"), glowProgram = program(host, "glow.glsl"),
                           displacementProgram = program(host, "displacement.glsl"),
                           toneProgram = program(host, "tonemapping.glsl");
    Ref<Rend::Texture> source = checker("source", 256);
    Ref<Rend::Texture> map = checker("map", 64);
    Ref<Rend::InternalTexture> dst256(new Rend::InternalTexture("dst256", 256, 256));
    Ref<Rend::InternalTexture> dst512(new Rend::InternalTexture("dst512", 512, 512));
    Rend::TextureRegistry::instance().add(dst256);
    Rend::TextureRegistry::instance().add(dst512);
    source->bind();
    source->unbind();
    Ref<Rend::InternalTexture> makeBare256(new Rend::InternalTexture("bare256", 256, 256));
    Ref<Rend::InternalTexture> makeBare512(new Rend::InternalTexture("bare512", 512, 512));
    for (auto* t : {makeBare256.get(), makeBare512.get()}) {
        t->bind();
        t->unbind();
    }

    std::vector<double> empties;
    for (int i = 0; i < frames * 2; ++i) empties.push_back(frame([] {}));
    const double empty = median(empties);

    std::printf("GLSL effects at %dx%d, %d frames each (ms per frame: median, best; ratios to bare; median to the "
                "empty frame)\n",
                kW, kH, frames);
    std::printf("  empty frame (clear + finish): median %.3f ms, best %.3f ms\n", empty, best(empties));
    std::printf("  %-28s %16s %16s %14s %7s\n", "case", "effect", "bare", "ratio", "/empty");
    auto row = [&](const std::string& name, const Pair& p) {
        std::printf("  %-28s %8.3f %7.3f %8.3f %7.3f %7.3f %6.3f %7.1f\n", name.c_str(), p.effect, p.bestEffect,
                    p.bare, p.bestBare, p.effect / p.bare, p.bestEffect / p.bestBare, p.effect / empty);
    };

    if (items) {
        // The blur at 4 iterations: the effect, then each item of its state
        // added to the bare passes, against the bare passes. A small
        // destination shows the fixed cost per pass, 512² the target case.
        Ref<Rend::InternalTexture> dst64(new Rend::InternalTexture("dst64", 64, 64));
        Ref<Rend::InternalTexture> bare64(new Rend::InternalTexture("bare64", 64, 64));
        Rend::TextureRegistry::instance().add(dst64);
        bare64->bind();
        bare64->unbind();
        const std::pair<const char*, unsigned> kItems[] = {
            {"look-ups", kLookups},       {"name checks", kIsTexture}, {"enables", kEnables},
            {"unit selects", kUnits},     {"texture state", kTexState}, {"frame state", kFrameState},
            {"all", 63u}};
        for (int side : {64, 512}) {
            const std::string size = std::to_string(side) + "²";
            const GLuint bareDst = (side == 64 ? bare64 : makeBare512)->getTextureName();
            Ref<EFX::BlurEffect> e = separable<EFX::BlurEffect>(side == 64 ? "dst64" : "dst512", 4);
            row("Blur " + size + ", 4 iterations",
                race(
                    frames, [&] { e->render(&host, 0.0f); },
                    [&] { bareSeparable(*blurProgram, source->getTextureName(), bareDst, side, 4, false); }));
            for (const auto& item : kItems)
                row(std::string("  bare + ") + item.first,
                    race(
                        frames,
                        [&] {
                            bareWithItems(*blurProgram, source->getTextureName(), bareDst, side, 4, item.second);
                        },
                        [&] { bareSeparable(*blurProgram, source->getTextureName(), bareDst, side, 4, false); }));
            e->clearOwners();
        }
        host.cleanup();
        host.requestClose();
        return 0;
    }

    // Best frames with the best empty frame taken off: [side 256, 512][iterations 1, 4].
    double blurCost[2][2] = {}, bareCost[2][2] = {};
    int mismatches = 0;
    for (bool glow : {false, true}) {
        for (int s = 0; s < 2; ++s) {
            const int side = s == 0 ? 256 : 512;
            const std::string dst = s == 0 ? "dst256" : "dst512";
            const GLuint bareDst = (s == 0 ? makeBare256 : makeBare512)->getTextureName();
            for (int k = 0; k < 2; ++k) {
                const int n = k == 0 ? 1 : 4;
                Ref<EFX::SeparableGLSLEffect> e;
                if (glow) e = separable<EFX::GlowEffect>(dst, n);
                else e = separable<EFX::BlurEffect>(dst, n);
                const Rend::GLSLProgram& p = glow ? *glowProgram : *blurProgram;
                Pair r = race(
                    frames, [&] { e->render(&host, 0.0f); },
                    [&] { bareSeparable(p, source->getTextureName(), bareDst, side, n, glow); });
                const std::string name = std::string(glow ? "Glow " : "Blur ") + std::to_string(side) + "², " +
                                         std::to_string(n) + (n == 1 ? " iteration" : " iterations");
                row(name, r);
                const GLuint effectDst = (s == 0 ? dst256 : dst512)->getTextureName();
                if (texels(effectDst, side) != texels(bareDst, side)) {
                    std::printf("  %s: the bare passes left other pixels than the effect\n", name.c_str());
                    mismatches++;
                }
                if (!glow) {
                    blurCost[s][k] = r.bestEffect - best(empties);
                    bareCost[s][k] = r.bestBare - best(empties);
                }
                e->clearOwners();
            }
        }
    }

    Ref<EFX::DisplacementEffect> d(new EFX::DisplacementEffect());
    Core::dynamicRef<Core::StringVariable>(d->Core::VariableMap::find("Displacement Map"))->setValue(std::string("map"));
    Core::dynamicRef<Core::StringVariable>(d->Core::VariableMap::find("Texture"))->setValue(std::string("source"));
    d->init();
    row("Displacement", race(
                            frames, [&] { d->render(&host, 0.0f); },
                            [&] {
                                const GLhandleARB h = displacementProgram->getHandle();
                                ortho(640, 0, 480);
                                glUseProgramObjectARB(h);
                                glUniform2fARB(glGetUniformLocationARB(h, "TexelSize"), 1.0f / 640, 1.0f / 480);
                                glUniform2fARB(glGetUniformLocationARB(h, "DisplacementScale"), 1.0f, 1.0f);
                                glUniform4fARB(glGetUniformLocationARB(h, "Color"), 1, 1, 1, 1);
                                glActiveTextureARB(GL_TEXTURE0_ARB + displacementProgram->getSamplerUnit("DisplacementMap"));
                                glBindTexture(GL_TEXTURE_2D, map->getTextureName());
                                glActiveTextureARB(GL_TEXTURE0_ARB + displacementProgram->getSamplerUnit("Texture"));
                                glBindTexture(GL_TEXTURE_2D, source->getTextureName());
                                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
                                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
                                glEnable(GL_BLEND);
                                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                                texturedQuad(640, 480);
                                glDisable(GL_BLEND);
                                glActiveTextureARB(GL_TEXTURE0_ARB);
                                glUseProgramObjectARB(0);
                            }));
    Ref<EFX::TonemappingEffect> t(new EFX::TonemappingEffect());
    Core::dynamicRef<Core::StringVariable>(t->Core::VariableMap::find("Texture"))->setValue(std::string("source"));
    t->init();
    row("Tonemapping", race(
                           frames, [&] { t->render(&host, 0.0f); },
                           [&] {
                               const GLhandleARB h = toneProgram->getHandle();
                               ortho(640, 480, 0);
                               glUseProgramObjectARB(h);
                               glUniform4fARB(glGetUniformLocationARB(h, "Color"), 1, 1, 1, 1);
                               glBindTexture(GL_TEXTURE_2D, source->getTextureName());
                               glEnable(GL_BLEND);
                               glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                               texturedQuad(640, 480);
                               glDisable(GL_BLEND);
                               glUseProgramObjectARB(0);
                           }));

    // llvmpipe's rasterizer threads add a fixed cost to every pass (each copy
    // waits for the quad before it), which the bare passes pay too; with
    // LP_NUM_THREADS=0 the per-pixel figures show the drawing alone.
    std::printf("  blur cost per pixel, 512² against 256² (empty frame off): effect %.3f at 1 iteration, %.3f at 4; "
                "bare %.3f, %.3f (target within 1.2)\n",
                blurCost[1][0] / blurCost[0][0] / 4.0, blurCost[1][1] / blurCost[0][1] / 4.0,
                bareCost[1][0] / bareCost[0][0] / 4.0, bareCost[1][1] / bareCost[0][1] / 4.0);
    std::printf("  blur 4 iterations against 1: effect %.2f at 256², %.2f at 512²; bare %.2f, %.2f (linear: 4)\n",
                blurCost[0][1] / blurCost[0][0], blurCost[1][1] / blurCost[1][0], bareCost[0][1] / bareCost[0][0],
                bareCost[1][1] / bareCost[1][0]);
    d->clearOwners();
    t->clearOwners();
    host.cleanup();
    host.requestClose();
    return mismatches == 0 ? 0 : 1;
}
