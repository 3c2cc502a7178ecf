// The effect kinds at 800x600 on the display's driver: median and 95th
// percentile milliseconds per frame (clear, update, render, glFinish) of each
// kind, as ratios to the empty frame (clear, glFinish) and to a hand-written
// pass of the same drawing in bare OpenGL, all measured in the same run.
// Effect, bare pass and empty frame run interleaved frame by frame; the
// brush and the deformer are held at t = 0, the others run on a 60 Hz clock
// that the bare passes get too. Kinds of one group (the blurs; the text per
// glyph) are measured in
// turns, with one empty frame a round. Blurs also give the time per pass and
// megapixel (the empty frame taken off), which should not depend on the
// radius or the destination's size, and check that the bare pass leaves the
// effect's pixels (exit status 1 if not). The text kinds, in the sample's
// font at Height 32, give the time per glyph likewise (16, 64 and 256 glyphs
// at half size, so that 256 fit on the screen), and their bare passes must
// leave the effect's pixels on the screen. llvmpipe's rasterizer
// threads add a fixed cost to every pass (each copy waits for the quad before
// it, each quad for the copy before it), so with threads the small
// destinations cost more per pixel; LP_NUM_THREADS=0 shows the drawing alone.
//
//   bench_effects [--smoke] [--only TEXT | TEXT]
//       needs an X display; full: 300 frames a kind, smoke: 10. TEXT: only the
//       kinds and extra rows whose name holds it; the extra rows are named
//       "spline brush per stamp", "picture init" and "path init", so
//       `--only init` runs the init rows alone and `--only blur` the blurs.
//
// A new kind is one entry of kinds(): a name and a function that makes the
// effect (through `effect`, which initialises it and runs it each frame) and
// the bare pass it is compared with.

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "core/Variable.h"
#include "effects/BitmapExplosionEffect.h"
#include "effects/BlocksEffect.h"
#include "effects/BlurEffects.h"
#include "effects/CreationQuadsEffect.h"
#include "effects/CreationRaysEffect.h"
#include "effects/DiffusionEffect.h"
#include "effects/DistortEffect.h"
#include "effects/DeformerEffect.h"
#include "effects/Effect.h"
#include "effects/ImageEffect.h"
#include "effects/KnifeExplosionEffect.h"
#include "effects/PicturePass.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SplineBrushEffect.h"
#include "effects/TentacleEffect.h"
#include "effects/TextEffect.h"
#include "effects/TunnelEffect.h"
#include "platform/memory.h"
#include "render/ApplicationAdapter.h"
#include "render/Font.h"
#include "render/RendResource.h"
#include "render/TextureKinds.h"
#include "render/img/Image.h"

#include <GL/glu.h>

namespace {

using Clock = std::chrono::steady_clock;
using Core::Ref;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Stats {
    double median = 0, p95 = 0;
};

Stats summarise(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    return s;
}

class Window : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

// What a kind brings: its effects, run each frame, and the bare pass.
struct Case {
    std::vector<Ref<EFX::Node>> effects;
    std::function<void(float)> bare;  // given the frame's time
    double passes = 0;  // blurs: copies per frame, for the per-pass figure
    double pixels = 0;  // blurs: pixels per copy
    double stamps = 0;  // brush: stamps per frame, for the per-stamp figure
    double glyphs = 0;  // text: glyphs per frame, for the per-glyph figure
    bool screen = false; // text: the bare frame must leave the effect's pixels on the screen
    bool still = false; // every frame at time 0 (the point the kind is measured at)
    // Blurs: the destination, which must hold the same pixels after an
    // effect frame as after a bare one.
    Ref<Rend::Texture> result;
};

// Helpers the kinds share.
struct Bench {
    Rend::Renderer* renderer = nullptr;

    template <class E>
    Ref<E> effect(Case& c) {
        Ref<E> e(new E);
        e->init();
        c.effects.push_back(e);
        return e;
    }
    template <class V, class... A>
    static void set(EFX::Node& n, const char* name, A... a) {
        Core::dynamicRef<V>(n.Core::VariableMap::find(name))->setValue(a...);
    }
    // An internal texture of the registry with a pattern in it.
    static Ref<Rend::InternalTexture> texture(const std::string& name, int side) {
        Ref<Rend::InternalTexture> t(new Rend::InternalTexture(name, side, side));
        std::vector<unsigned char> px(static_cast<size_t>(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                unsigned char* p = &px[(static_cast<size_t>(y) * side + x) * 4];
                const bool light = ((x / 16) + (y / 16)) % 2 == 0;
                p[0] = light ? 230 : 20;
                p[1] = static_cast<unsigned char>(x);
                p[2] = static_cast<unsigned char>(y);
                p[3] = 255;
            }
        t->bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        t->unbind();
        Rend::TextureRegistry::instance().add(t);
        return t;
    }
    // One textured quad in the 640 x 480 overlay space, by hand.
    static void overlayQuad(const Ref<Rend::Texture>& t, float x0, float y0, float x1, float y1) {
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, 640, 480, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glBegin(GL_QUADS);
        glColor4f(1, 1, 1, 1);
        glTexCoord2f(0, 0);
        glVertex2f(x0, y0);
        glTexCoord2f(0, 1);
        glVertex2f(x0, y1);
        glTexCoord2f(1, 1);
        glVertex2f(x1, y1);
        glTexCoord2f(1, 0);
        glVertex2f(x1, y0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
};

Case image(Bench& b, int mode) {
    Case c;
    Ref<EFX::ImageEffect> e = b.effect<EFX::ImageEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Width", 640);
    Bench::set<Core::IntegerVariable>(*e, "Height", 480);
    Bench::set<Core::IntegerVariable>(*e, "DrawMode", mode);
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, mode](float) {
        glEnable(GL_BLEND);
        if (mode == 6) {
            glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT);
            glBlendFunc(GL_DST_COLOR, GL_ONE);
            Bench::overlayQuad(t, 0, 0, 640, 480);
            glBlendEquationEXT(GL_FUNC_ADD);
            glBlendFunc(GL_ONE, GL_ONE);
        } else {
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        Bench::overlayQuad(t, 0, 0, 640, 480);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
    };
    return c;
}

Case renderTarget(Bench& b) {
    Case c;
    Ref<EFX::RenderTargetEffect> into = b.effect<EFX::RenderTargetEffect>(c);
    Bench::set<Core::StringVariable>(*into, "RenderTarget", std::string("bench.pbuffer"));
    Bench::set<Core::IntegerVariable>(*into, "ClearMask", 3);
    Ref<EFX::RenderTargetEffect> back = b.effect<EFX::RenderTargetEffect>(c);
    Bench::set<Core::IntegerVariable>(*back, "ClearMask", 0);
    Ref<Rend::PBuffer> pb = b.renderer->findPBuffer("bench.pbuffer");
    c.bare = [pb](float) {
        pb->begin();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pb->end();
    };
    return c;
}

// The bare blur: by hand and with each piece of state set once a frame, what
// every pass of the effect must do on the GL: the frame (enable bits pushed,
// no depth test or writes, a viewport and scissor of the destination's size,
// an ortho of it), textures clamped, then per pass the quad and the copy into
// the destination. The box blur's quads sample the texture on two units whose
// combine modes take the mean; the radial and spiral quads are grown by A,
// turned by the twist for the spiral, and blended by their alpha.
enum class BlurKind { Box, Radial, Spiral };

struct BareBlur {
    BlurKind kind;
    GLuint source, dest;
    int iterations, side;
    float twist;

    void operator()(float) const {
        const float w = static_cast<float>(side), h = w;
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glViewport(0, 0, side, side);
        glScissor(0, 0, side, side);
        glEnable(GL_SCISSOR_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        for (GLuint t : {source, dest}) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        }
        if (kind == BlurKind::Box)
            box(w, h);
        else
            radial(w, h);
        glDepthMask(GL_TRUE);
        glPopAttrib();
        glViewport(0, 0, 800, 600);
        glScissor(0, 0, 800, 600);
    }

    void copy() const {
        glBindTexture(GL_TEXTURE_2D, dest);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, side, side);
    }

    void box(float w, float h) const {
        // Unit 0: primary colour times texture; unit 1: the mean of that and its texture.
        static const GLenum units[2][8][2] = {
            {{GL_COMBINE_RGB_ARB, GL_MODULATE},
             {GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB},
             {GL_SOURCE1_RGB_ARB, GL_TEXTURE},
             {GL_OPERAND0_RGB_ARB, GL_SRC_COLOR},
             {GL_OPERAND1_RGB_ARB, GL_SRC_COLOR}},
            {{GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB},
             {GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB},
             {GL_SOURCE1_RGB_ARB, GL_TEXTURE},
             {GL_SOURCE2_RGB_ARB, GL_CONSTANT_ARB},
             {GL_OPERAND0_RGB_ARB, GL_SRC_COLOR},
             {GL_OPERAND1_RGB_ARB, GL_SRC_COLOR},
             {GL_OPERAND2_RGB_ARB, GL_SRC_COLOR}},
        };
        const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        for (int u = 0; u < 2; ++u) {
            glActiveTextureARB(u == 0 ? GL_TEXTURE0_ARB : GL_TEXTURE1_ARB);
            glEnable(GL_TEXTURE_2D);
            if (u == 1) glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, half);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
            for (const auto& e : units[u])
                if (e[0]) glTexEnvi(GL_TEXTURE_ENV, e[0], static_cast<GLint>(e[1]));
        }
        auto quad = [](const float (&v)[4][6]) {
            glBegin(GL_QUADS);
            glColor4f(1, 1, 1, 1);
            for (const auto& c : v) {
                glMultiTexCoord2fARB(GL_TEXTURE0_ARB, c[0], c[1]);
                glMultiTexCoord2fARB(GL_TEXTURE1_ARB, c[2], c[3]);
                glVertex2f(c[4], c[5]);
            }
            glEnd();
        };
        for (int i = 0, a = 1; i < iterations; ++i, a *= 2) {
            const GLuint t = i == 0 ? source : dest;
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, t);
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, t);
            const float dx = static_cast<float>(a) / (2 * w), dy = static_cast<float>(a) / (2 * h);
            quad({{0, 0, dx, 0, 0, 0}, {0, 1, dx, 1, 0, h}, {1, 1, 1 - dx, 1, w, h}, {1, 0, 1 - dx, 0, w, 0}});
            copy();  // unit 1 now holds the destination, as unit 0 must
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, dest);
            quad({{0, 0, 0, dy, 0, 0}, {0, 1, 0, 1 - dy, 0, h}, {1, 1, 1, 1 - dy, w, h}, {1, 0, 1, dy, w, 0}});
            copy();
        }
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }

    // The effect's defaults: Center (0.5, 0.5), Origin (0.49, 0.49).
    void radial(float w, float h) const {
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const float p = static_cast<float>(1 << (iterations - 1));
        const float k = -0.01f * 2 * p / w;
        const float s0 = 0.5f / w, t0 = 0.5f / h, s1 = 1 - s0, t1 = 1 - t0;
        for (int i = 0, a = 1; i < iterations; ++i, a *= 2) {
            const float grow = static_cast<float>(a), r = grow / p;
            const float x = (0.5f + k * r) * w, y = (0.5f + k * r) * h;
            glBindTexture(GL_TEXTURE_2D, i == 0 ? source : dest);
            if (kind == BlurKind::Spiral) {
                glPushMatrix();
                glTranslatef(x, y, 0);
                glRotatef(twist * r, 0, 0, 1);
                glTranslatef(-x, -y, 0);
            }
            const float l = x - w / 2 - grow, rt = x + w / 2 + grow, b = y - h / 2 - grow, tp = y + h / 2 + grow;
            glBegin(GL_QUADS);
            glColor4f(1, 1, 1, a == 1 ? 1.0f : 0.5f);
            // The picture's first row at the bottom, as its copy stored it.
            glTexCoord2f(s0, t0);
            glVertex2f(l, b);
            glTexCoord2f(s0, t1);
            glVertex2f(l, tp);
            glTexCoord2f(s1, t1);
            glVertex2f(rt, tp);
            glTexCoord2f(s1, t0);
            glVertex2f(rt, b);
            glEnd();
            if (kind == BlurKind::Spiral) glPopMatrix();
            copy();
        }
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }
};

// The spiral turns by this many degrees at its last pass.
constexpr float kBenchTwist = 30.0f;

template <class Blur>
Case blur(Bench& b, int radius, int side) {
    Case c;
    Ref<Blur> e = b.effect<Blur>(c);
    const std::string destination = "bench.blur" + std::to_string(side);
    Bench::set<Core::StringVariable>(*e, "Source", std::string("bench.image"));
    Bench::set<Core::StringVariable>(*e, "Destination", destination);
    Bench::set<Core::IntegerVariable>(*e, "Radius", radius);
    const BlurKind kind = std::is_same<Blur, EFX::BoxBlurEffect>::value      ? BlurKind::Box
                          : std::is_same<Blur, EFX::SpiralBlurEffect>::value ? BlurKind::Spiral
                                                                              : BlurKind::Radial;
    if (kind == BlurKind::Spiral) Bench::set<Core::FloatVariable>(*e, "Twist", kBenchTwist);
    int iterations = 0;
    for (int64_t a = 1; a <= EFX::largestPowerOfTwo(static_cast<float>(radius)); a *= 2) ++iterations;
    c.passes = iterations * (kind == BlurKind::Box ? 2 : 1);
    c.pixels = static_cast<double>(side) * side;
    Ref<Rend::Texture> source = Rend::TextureRegistry::instance().find("bench.image");
    Ref<Rend::Texture> dest = Rend::TextureRegistry::instance().find(destination);
    c.bare = BareBlur{kind, source->getTextureName(), dest->getTextureName(), iterations, side, kBenchTwist};
    c.result = dest;
    return c;
}

// Bare passes of the path effects: the same geometry, computed once, drawn in
// the same state by hand.
void beginOrtho(double w, double h) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}
void endOrtho() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// The brush `into` seconds into its span (16 stamps a second) on a circle.
Case splineBrush(Bench& b, float into) {
    Case c;
    Ref<EFX::SplineBrushEffect> e = b.effect<EFX::SplineBrushEffect>(c);
    e->setInterval(EFX::TimeInterval(-into, 1000.0f));
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::StringVariable>(*e, "Brush", std::string("bench.image"));
    Ref<Core::Vector2Variable> pos = Core::dynamicRef<Core::Vector2Variable>(e->Core::VariableMap::find("Position"));
    Ref<Math::Vector2Envelope> path(new Math::Vector2Envelope);
    for (int k = 0; k <= 64; ++k) {
        const float t = -into + (into + 2.0f) * static_cast<float>(k) / 64.0f;
        path->getComponent(0)->insertKey(Math::createLinearKey(320 + 200 * std::cos(t), t));
        path->getComponent(1)->insertKey(Math::createLinearKey(240 + 150 * std::sin(t), t));
    }
    pos->setEnvelope(path);
    e->init();
    std::vector<Math::Vector2> points;
    EFX::SplineBrushEffect::forEachStamp(-into, 0.0f, 16.0f, [&](float u) { points.push_back(path->evaluate(u)); });
    c.still = true;
    c.stamps = static_cast<double>(points.size());
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, points](float) {
        beginOrtho(640, 480);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glBegin(GL_QUADS);
        glColor4f(0, 0, 0, 0);
        glVertex2i(640, 480);
        glVertex2i(0, 480);
        glVertex2i(0, 0);
        glVertex2i(640, 0);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBegin(GL_QUADS);
        glColor4f(0, 0, 0, 0.5f);
        for (const Math::Vector2& p : points) {
            glTexCoord2f(1, 1);
            glVertex2f(p.x + 32, p.y + 32);
            glTexCoord2f(0, 1);
            glVertex2f(p.x - 32, p.y + 32);
            glTexCoord2f(0, 0);
            glVertex2f(p.x - 32, p.y - 32);
            glTexCoord2f(1, 0);
            glVertex2f(p.x + 32, p.y - 32);
        }
        glEnd();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        glBegin(GL_QUADS);
        glColor4f(1, 1, 1, 1);
        glTexCoord2f(1, 1);
        glVertex2i(640, 480);
        glTexCoord2f(0, 1);
        glVertex2i(0, 480);
        glTexCoord2f(0, 0);
        glVertex2i(0, 0);
        glTexCoord2f(1, 0);
        glVertex2i(640, 0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        endOrtho();
        glBlendFunc(GL_ONE, GL_ZERO);
    };
    return c;
}

// A deformer over a span of `span` seconds, Radius 1, measured near its end.
Case deformer(Bench& b, float span) {
    Case c;
    Ref<EFX::DeformerEffect> e = b.effect<EFX::DeformerEffect>(c);
    e->setInterval(EFX::TimeInterval(0.5f - span, 0.5f));
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Operator", 1);
    Bench::set<Core::FloatVariable>(*e, "Duration", 1.0f);
    Bench::set<Core::FloatVariable>(*e, "Radius", 1.0f);
    e->init();
    std::printf("  deformer %.0f s: %zu deformations, plan %.2f MiB\n", span, e->getDeformations().size(),
                static_cast<double>(e->planPairs()) * 8.0 / (1 << 20));
    e->update(0.0f);
    const std::vector<float> grid = e->getGrid();
    const int M = e->getRows(), N = e->getCols();
    c.still = true;
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, grid, M, N](float) {
        beginOrtho(1, 1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        auto at = [&](int i, int j) { return &grid[(static_cast<size_t>(i) * (N + 1) + j) * 2]; };
        glBegin(GL_QUADS);
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < N; ++j) {
                const float x = float(j) / N, y = float(i) / M, x2 = x + 1.0f / N, y2 = y + 1.0f / M;
                glTexCoord2fv(at(i, j));
                glVertex2f(x, y);
                glTexCoord2fv(at(i, j + 1));
                glVertex2f(x2, y);
                glTexCoord2fv(at(i + 1, j + 1));
                glVertex2f(x2, y2);
                glTexCoord2fv(at(i + 1, j));
                glVertex2f(x, y2);
            }
        glEnd();
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_TEXTURE_2D);
        endOrtho();
    };
    return c;
}

Case tunnel(Bench& b, int side) {
    Case c;
    Ref<EFX::TunnelEffect> e = b.effect<EFX::TunnelEffect>(c);
    Bench::set<Core::IntegerVariable>(*e, "Rows", side);
    Bench::set<Core::IntegerVariable>(*e, "Cols", side);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    e->init();
    e->update(0.0f);
    const std::vector<EFX::TunnelEffect::Vertex> v = e->getVertices();
    const std::vector<uint32_t> idx = e->getIndices();
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, v, idx](float) {
        glPushAttrib(GL_ENABLE_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(45, 4.0 / 3.0, 0.1f, 110.0f);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        gluLookAt(0, 0, 0, 0, 0, 1, 0, 1, 0);
        const auto* p = v.data();
        glVertexPointer(3, GL_FLOAT, sizeof(*p), &p->x);
        glNormalPointer(GL_FLOAT, sizeof(*p), &p->nx);
        glTexCoordPointer(2, GL_FLOAT, sizeof(*p), &p->u);
        glColorPointer(4, GL_FLOAT, sizeof(*p), &p->r);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glDrawElements(GL_QUADS, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT, idx.data());
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    };
    return c;
}

// Defaults, or at its caps (256 joints, 100 iterations).
Case tentacle(Bench& b, bool caps) {
    Case c;
    Ref<EFX::TentacleEffect> e = b.effect<EFX::TentacleEffect>(c);
    e->setInterval(EFX::TimeInterval(-1.0f, 1000.0f));
    Bench::set<Core::Vector2Variable>(*e, "Effector", 320.0f, 400.0f);
    if (caps) {
        Bench::set<Core::IntegerVariable>(*e, "Num. Joints", 256);
        Bench::set<Core::IntegerVariable>(*e, "Num. Iterations", 100);
    }
    e->init();
    e->update(0.0f);
    struct Q {
        float x, y, deg, w, h;
    };
    std::vector<Q> quads;
    for (auto* j = e->getRoot(); j; j = j->next.get())
        quads.push_back({j->x, j->y, j->angle * -57.29578f, j->width, 0.5f * j->height});
    c.bare = [quads](float) {
        beginOrtho(640, 480);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(2);
        glEnable(GL_LINE_SMOOTH);
        glColor4f(1, 1, 1, 1);
        for (const Q& q : quads) {
            glPushMatrix();
            glTranslatef(q.x, q.y, 0);
            glRotatef(q.deg, 0, 0, 1);
            for (GLenum prim : {GLenum(GL_QUADS), GLenum(GL_LINE_LOOP)}) {
                glBegin(prim);
                glVertex2f(q.w, q.h);
                glVertex2f(0, q.h);
                glVertex2f(0, -q.h);
                glVertex2f(q.w, -q.h);
                glEnd();
            }
            glPopMatrix();
        }
        glLineWidth(1);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        endOrtho();
    };
    return c;
}

// The sample's font (DejaVu Sans Mono Bold) at Height 32, as "bench.font" in
// the font registry, and its glyphs as FreeType gives them.
constexpr int kTextHeight = 32;

struct BenchFont {
    Ref<Rend::Font> font;
    std::vector<Rend::GlyphRaster> glyphs;
};

const BenchFont& benchFont() {
    static BenchFont f = [] {
        BenchFont made;
        std::ifstream in(KX_DEMO_FONT, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) throw std::runtime_error(std::string("cannot read ") + KX_DEMO_FONT);
        Core::Resource r;
        r.setName("bench.font");
        r.setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        made.font = new Rend::Font;
        made.font->load(r, kTextHeight);
        Rend::FontRegistry::instance().add(made.font);
        made.glyphs = Rend::rasteriseFont(r.getData(), r.getSize(), kTextHeight);
        return made;
    }();
    return f;
}

// `count` glyphs (no spaces), 16 to a line, drawn in mode 0 (the closing
// text's) centred on the overlay at `scale`. The bare pass draws the same
// quads with the same textures by hand, in the state the font draws in
// (blended, alpha-tested, textured, modulated), each piece of state set once:
// the block's transform, per line its offset, per glyph a bind, the bearing,
// the quad and the advance. So that the pixels match to the bit, the pen
// moves in the modelview as in the font's lists, and each quad is drawn as
// the two triangles Mesa makes of a quad compiled into a display list (along
// the diagonal from its second corner to its fourth; an immediate-mode quad
// is split along the other one, which moves some texels by a level or two).
Case text(Bench&, int count, float scale) {
    const BenchFont& bf = benchFont();
    static const char kCycle[] = "KXPLAYERTHEND0123456789abcdefghijklmnopqrstuvwxyzQWUIOFGJCVBM";
    std::string words;
    for (int k = 0; k < count; ++k) {
        if (k > 0 && k % 16 == 0) words += '\n';
        words += kCycle[k % (sizeof(kCycle) - 1)];
    }
    Case c;
    Ref<EFX::TextEffect> e(new EFX::TextEffect);
    Bench::set<Core::StringVariable>(*e, "Font", std::string("bench.font"));
    Bench::set<Core::StringVariable>(*e, "Text", words);
    Bench::set<Core::IntegerVariable>(*e, "DrawMode", 0);
    Bench::set<Core::Vector4Variable>(*e, "Color", 1.0f, 0.85f, 0.4f, 1.0f);
    Bench::set<Core::Vector2Variable>(*e, "Scale", scale, scale);
    e->init();
    c.effects.push_back(e);
    c.glyphs = count;
    c.still = true;
    c.screen = true;

    int w = 0, h = 0;
    bf.font->measure(words, w, h);
    const float hw = static_cast<float>(w / 2), hh = static_cast<float>(h / 2);
    struct Quad {
        GLuint texture;
        float left, advance, top, bottom, width, s, t;
    };
    std::vector<std::vector<Quad>> lines(1);
    for (char ch : words) {
        if (ch == '\n') {
            lines.emplace_back();
            continue;
        }
        const Rend::GlyphRaster& g = bf.glyphs[static_cast<size_t>(ch)];
        const int tw = Rend::glyphTextureSide(g.width), th = Rend::glyphTextureSide(g.rows);
        lines.back().push_back({bf.font->getTexture(ch), static_cast<float>(g.left), static_cast<float>(g.advance),
                                -static_cast<float>(g.top), static_cast<float>(g.rows - g.top),
                                static_cast<float>(g.width), static_cast<float>(g.width) / static_cast<float>(tw),
                                static_cast<float>(g.rows) / static_cast<float>(th)});
    }
    c.bare = [lines, hw, hh, scale](float) {
        beginOrtho(640, 480);
        glTranslatef(320 - hw, 240 - hh, 0);
        glTranslatef(hw, hh, 0);
        glRotatef(0, 0, 0, 1);
        glScalef(scale, scale, 1);
        glTranslatef(-hw, -hh, 0);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0);
        glColor4f(1.0f, 0.85f, 0.4f, 1.0f);
        for (size_t i = 0; i < lines.size(); ++i) {
            glPushMatrix();
            glTranslatef(0, static_cast<float>(i) * kTextHeight * Rend::Font::kLineSpacing, 0);
            for (const Quad& q : lines[i]) {
                glBindTexture(GL_TEXTURE_2D, q.texture);
                glPushMatrix();
                glTranslatef(q.left, 0, 0);
                // The quad as the two triangles a display list makes of it.
                const float corners[4][4] = {
                    {0, 0, 0, q.top}, {0, q.t, 0, q.bottom}, {q.s, q.t, q.width, q.bottom}, {q.s, 0, q.width, q.top}};
                glBegin(GL_TRIANGLES);
                for (int k : {0, 1, 3, 1, 2, 3}) {
                    glTexCoord2f(corners[k][0], corners[k][1]);
                    glVertex2f(corners[k][2], corners[k][3]);
                }
                glEnd();
                glPopMatrix();
                glTranslatef(q.advance, 0, 0);
            }
            glPopMatrix();
        }
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_TEXTURE_2D);
        endOrtho();
    };
    return c;
}

// Set-up costs of the path effects, each pair timed in turn, medians:
// - the deformer's init over a 60 s span against a plain loop computing the
//   same offsets (Operator 1, Radius 1, the default 24 x 32 grid) into one array;
// - the tunnel's update per vertex at 64 x 64 and 256 x 256.
void timePathInits(bool smoke) {
    const int reps = smoke ? 1 : 21;
    auto deformer = [] {
        Ref<EFX::DeformerEffect> e(new EFX::DeformerEffect);
        e->setInterval(EFX::TimeInterval(-59.5f, 0.5f));
        Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
        Bench::set<Core::IntegerVariable>(*e, "Operator", 1);
        Bench::set<Core::FloatVariable>(*e, "Duration", 1.0f);
        Bench::set<Core::FloatVariable>(*e, "Radius", 1.0f);
        return e;
    };
    // The same offsets by hand: every deformation covers the whole grid.
    // The inputs come in at run time, as the effect's do: nothing folds into constants.
    volatile int grid[2] = {24, 32}, planned = 960;
    volatile float inputs[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    const int M = grid[0], N = grid[1], count = planned;
    const size_t cells = size_t(M + 1) * (N + 1);
    std::vector<float> plain;
    auto plainLoop = [&] {
        std::vector<float>(cells * 2 * count, 0.0f).swap(plain);
        float* out = plain.data();
        const float px = inputs[0], py = inputs[1], r = inputs[2], p = inputs[3];
        for (int k = 0; k < count; ++k) {
            volatile float rho = Math::unitRandom();  // the duration's draw
            (void)rho;
            for (int i = 0; i <= M; ++i)
                for (int j = 0; j <= N; ++j, out += 2) {
                    const float u = float(j) / float(N), v = float(i) / float(M);
                    const float x = px - u, y = py - v;
                    if (!(x * x + y * y <= r * r)) continue;
                    const float dist = std::sqrt(x * x + y * y);
                    const float alpha = 6.2831855f * dist;
                    const float dx = x * std::cos(alpha) + y * std::sin(alpha);
                    const float dy = y * std::cos(alpha) - x * std::sin(alpha);
                    const float f = p * std::sin(1.0f - dist / r);
                    out[0] = f * dx;
                    out[1] = f * dy;
                }
        }
    };
    std::vector<double> effectTimes, plainTimes;
    bool same = true;
    for (int i = 0; i < reps; ++i) {
        Ref<EFX::DeformerEffect> e = deformer();
        auto t0 = Clock::now();
        e->init();
        effectTimes.push_back(ms(t0, Clock::now()));
        t0 = Clock::now();
        plainLoop();
        plainTimes.push_back(ms(t0, Clock::now()));
        const auto& plan = e->getDeformations();
        same = same && plan.size() == size_t(count);
        for (size_t k = 0; same && k < plan.size(); ++k)
            same = plan[k].offsets.size() == cells * 2 &&
                   std::equal(plan[k].offsets.begin(), plan[k].offsets.end(), plain.begin() + k * cells * 2);
        e->clearOwners();
    }
    const double de = summarise(effectTimes).median, dp = summarise(plainTimes).median;
    std::printf("  deformer 60 s init (median of %d): %.3f ms, plain loop %.3f ms, ratio %.2f, same offsets: %s\n",
                reps, de, dp, de / dp, same ? "yes" : "NO");

    Ref<EFX::TunnelEffect> tunnels[2];
    const int sides[2] = {64, 256};
    for (int s = 0; s < 2; ++s) {
        tunnels[s] = new EFX::TunnelEffect;
        Bench::set<Core::IntegerVariable>(*tunnels[s], "Rows", sides[s]);
        Bench::set<Core::IntegerVariable>(*tunnels[s], "Cols", sides[s]);
        Bench::set<Core::StringVariable>(*tunnels[s], "Texture", std::string("bench.image"));
        tunnels[s]->init();
        tunnels[s]->update(0.0f);
    }
    std::vector<double> perVertex[2];
    for (int i = 0; i < (smoke ? 2 : 40); ++i)
        for (int n = 0; n < 2; ++n) {
            const int s = (i + n) % 2;
            const int updates = sides[s] == 64 ? 16 : 1;  // about the same work each
            auto t0 = Clock::now();
            for (int u = 0; u < updates; ++u) tunnels[s]->update(0.1f * (i * updates + u));
            perVertex[s].push_back(ms(t0, Clock::now()) * 1e6 / updates / (double(sides[s]) * sides[s]));
        }
    const double small = summarise(perVertex[0]).median, large = summarise(perVertex[1]).median;
    std::printf("  tunnel update per vertex (median): 64x64 %.2f ns, 256x256 %.2f ns, ratio %.2f\n", small, large,
                large / small);
    for (auto& t : tunnels) t->clearOwners();
}

struct Kind {
    std::string name;
    std::function<Case(Bench&)> make;
    // Kinds next to each other with the same group are measured round by
    // round, a frame of each in turn with an empty frame, so the machine's
    // load falls on all of them alike and their figures compare.
    std::string group = std::string();
};

#include "picture_kinds.h"

// Every kind measured, in this order.
std::vector<Kind> kinds() {
    std::vector<Kind> k = {
        {"image 640x480", [](Bench& b) { return image(b, 1); }},
        {"image 640x480 mode 6", [](Bench& b) { return image(b, 6); }},
        {"render target", [](Bench& b) { return renderTarget(b); }},
    };
    for (int side : {256, 512})
        for (int radius : {8, 64}) {
            const std::string size = " r" + std::to_string(radius) + " " + std::to_string(side) + "^2";
            k.push_back({"box blur" + size, [=](Bench& b) { return blur<EFX::BoxBlurEffect>(b, radius, side); }, "blur"});
            k.push_back(
                {"radial blur" + size, [=](Bench& b) { return blur<EFX::RadialBlurEffect>(b, radius, side); }, "blur"});
            k.push_back(
                {"spiral blur" + size, [=](Bench& b) { return blur<EFX::SpiralBlurEffect>(b, radius, side); }, "blur"});
        }
    addPictureKinds(k);
    k.push_back({"spline brush 0 s", [](Bench& b) { return splineBrush(b, 0.0f); }});
    k.push_back({"spline brush 5 s", [](Bench& b) { return splineBrush(b, 5.0f); }});
    k.push_back({"spline brush 60 s", [](Bench& b) { return splineBrush(b, 60.0f); }});
    k.push_back({"deformer 10 s", [](Bench& b) { return deformer(b, 10.0f); }});
    k.push_back({"deformer 60 s", [](Bench& b) { return deformer(b, 60.0f); }});
    k.push_back({"tunnel 64x64", [](Bench& b) { return tunnel(b, 64); }});
    k.push_back({"tunnel 256x256", [](Bench& b) { return tunnel(b, 256); }});
    k.push_back({"tentacle", [](Bench& b) { return tentacle(b, false); }});
    k.push_back({"tentacle at caps", [](Bench& b) { return tentacle(b, true); }});
    k.push_back({"text 64 glyphs", [](Bench& b) { return text(b, 64, 1.0f); }});
    for (int glyphs : {16, 64, 256})
        k.push_back({"text " + std::to_string(glyphs) + " glyphs, half size",
                     [=](Bench& b) { return text(b, glyphs, 0.5f); }, "text per glyph"});
    return k;
}

// Milliseconds of one frame at time t: clear, the body, glFinish.
double frame(float t, Rend::Renderer& r, const std::function<void(float)>& body) {
    auto t0 = Clock::now();
    r.setClearColor(0, 0, 0, 1);
    r.clear(Rend::Renderer::ClearColour | Rend::Renderer::ClearDepth | Rend::Renderer::ClearStencil);
    r.resetViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    body(t);
    glFinish();
    return ms(t0, Clock::now());
}

// Milliseconds of each frame of every body, frame by frame in turn. The body
// that goes first moves on by one every other round, and odd rounds walk the
// bodies backwards, so none always follows the same one (with three bodies,
// every order comes up once in six rounds).
std::vector<std::vector<double>> interleaved(size_t count, Rend::Renderer& r,
                                             const std::vector<std::function<void(float)>>& bodies, bool still) {
    std::vector<std::vector<double>> out(bodies.size());
    const size_t n = bodies.size();
    for (size_t i = 0; i < count; ++i) {
        const float t = still ? 0.0f : static_cast<float>(i) / 60.0f;
        const size_t start = (i / 2) % n;
        for (size_t k = 0; k < n; ++k) {
            const size_t b = i % 2 == 0 ? (start + k) % n : (start + n - k) % n;
            out[b].push_back(frame(t, r, bodies[b]));
        }
    }
    return out;
}

void runEffects(const Case& c, Rend::Renderer& r, float t) {
    for (const Ref<EFX::Node>& e : c.effects) {
        e->update(t);
        e->render(&r, t);
    }
}

// The RGBA pixels of a square 2D texture; with `zero`, it is set to zeros
// first and left so.
std::vector<unsigned char> texturePixels(const Rend::Texture& t, int side, bool zero) {
    std::vector<unsigned char> px(static_cast<size_t>(side) * side * 4, 0);
    glBindTexture(GL_TEXTURE_2D, t.getTextureName());
    if (zero)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    else
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// Whether an effect frame and a bare frame, each from a zeroed destination,
// leave the same pixels in it (not all zero).
bool sameResult(const Case& c, Rend::Renderer& r) {
    const int side = static_cast<int>(std::lround(std::sqrt(c.pixels)));
    texturePixels(*c.result, side, true);
    frame(0.0f, r, [&](float t) { runEffects(c, r, t); });
    const std::vector<unsigned char> drawn = texturePixels(*c.result, side, false);
    texturePixels(*c.result, side, true);
    frame(0.0f, r, c.bare);
    return drawn == texturePixels(*c.result, side, false) &&
           std::any_of(drawn.begin(), drawn.end(), [](unsigned char v) { return v != 0; });
}

// Whether an effect frame and a bare frame leave the same pixels on the
// screen, some of them drawn (neither 0 nor 255).
bool sameScreen(const Case& c, Rend::Renderer& r) {
    std::vector<unsigned char> px[2];
    for (int k = 0; k < 2; ++k) {
        if (k == 0)
            frame(0.0f, r, [&](float t) { runEffects(c, r, t); });
        else
            frame(0.0f, r, c.bare);
        px[k].assign(size_t(800) * 600 * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, px[k].data());
    }
    return px[0] == px[1] && std::any_of(px[0].begin(), px[0].end(), [](unsigned char v) { return v != 0 && v != 255; });
}

// The brush's cost per stamp: 0, 5 and 60 s into its span (1, 81 and 961
// stamps) in turn, frame by frame; per stamp is the time above the one-stamp
// frame (mask, texture quad and a stamp) divided by the further stamps.
void timeBrushStamps(Bench& bench, Rend::Renderer& window, size_t count) {
    Case spans[3] = {splineBrush(bench, 0.0f), splineBrush(bench, 5.0f), splineBrush(bench, 60.0f)};
    std::vector<std::function<void(float)>> bodies;
    for (Case& c : spans)
        bodies.push_back([&c, &window](float t) { runEffects(c, window, t); });
    for (Case& c : spans) bodies.push_back(c.bare);
    const std::vector<std::vector<double>> runs = interleaved(count, window, bodies, true);
    double per[2] = {}, perBare[2] = {};
    const double one = summarise(runs[0]).median, oneBare = summarise(runs[3]).median;
    for (int i = 1; i < 3; ++i) {
        per[i - 1] = (summarise(runs[size_t(i)]).median - one) / (spans[i].stamps - 1);
        perBare[i - 1] = (summarise(runs[size_t(i) + 3]).median - oneBare) / (spans[i].stamps - 1);
        std::printf("  spline brush %s s: %.0f stamps, %.2f us per stamp above the one-stamp frame (bare %.2f us)\n",
                    i == 1 ? "5" : "60", spans[i].stamps, per[i - 1] * 1000.0, perBare[i - 1] * 1000.0);
    }
    std::printf("  spline brush per stamp, 60 s / 5 s: %.2f (bare %.2f)\n", per[1] / per[0], perBare[1] / perBare[0]);
    for (Case& c : spans)
        for (const Ref<EFX::Node>& e : c.effects) e->clearOwners();
}

} // namespace

int main(int argc, char** argv) {
    // The player's allocator setting: the rasteriser's per-frame state reuses
    // the previous frame's memory instead of faulting fresh pages in.
    Platform::keepFreedMemory();
    bool smoke = false;
    std::string only;  // a part of the names of what to run; all when empty
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (argv[i][0] != '-')
            only = argv[i];
        else {
            std::fprintf(stderr, "usage: bench_effects [--smoke] [--only TEXT | TEXT]\n");
            return 2;
        }
    }
    auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
    const size_t count = smoke ? 10 : 300;

    Window window;
    Rend::WindowSettings ws;
    ws.title = "bench_effects";
    ws.width = 800;
    ws.height = 600;
    ws.fullscreen = false;
    window.setWindowSettings(ws);
    window.open();
    window.queryLimits();
    window.resetStates();
    Rend::setUnpackAlignment();

    Bench bench;
    bench.renderer = &window;
    Bench::texture("bench.image", 256);
    for (int side : {256, 512}) {
        Ref<Rend::InternalTexture> d(new Rend::InternalTexture("bench.blur" + std::to_string(side), side, side));
        d->bind();  // its name exists before the bare pass is made
        d->unbind();
        Rend::TextureRegistry::instance().add(d);
    }
    window.createPBuffer("bench.pbuffer", 256, 256, false);
    for (int side : {64, 256, 1024}) pictureImage("bench.picture" + std::to_string(side), side);

    std::printf("effect kinds at 800x600, %zu frames each (clear, update, render, glFinish);\n"
                "  effect, bare pass and empty frame interleaved frame by frame, medians;\n"
                "  pass/MP: (median - empty median) ms per pass and megapixel, effect and bare\n",
                count);
    std::printf("  %-26s %9s %9s %8s %8s %9s %9s %8s %8s %8s\n", "kind", "median", "p95", "/empty", "/bare", "bare med",
                "bare p95", "empty", "pass/MP", "bare");
    std::printf("  (LP_NUM_THREADS=0: the drawing's own cost per pixel, without llvmpipe's threads scaling with the area)\n");
    bool ok = true;
    const std::vector<Kind> all = kinds();
    for (size_t first = 0; first < all.size();) {
        // This kind and the ones after it in its group.
        size_t last = first + 1;
        while (!all[first].group.empty() && last < all.size() && all[last].group == all[first].group) ++last;
        std::vector<const Kind*> group;
        for (size_t i = first; i < last; ++i)
            if (wanted(all[i].name)) group.push_back(&all[i]);
        first = last;
        if (group.empty()) continue;
        std::vector<Case> cases;
        for (const Kind* k : group) cases.push_back(k->make(bench));
        // Bodies: each case's effect and bare pass, then one empty frame the
        // group shares, all interleaved frame by frame.
        std::vector<std::function<void(float)>> bodies;
        bool still = true;
        for (Case& c : cases) {
            bodies.push_back([&c, &window](float t) { runEffects(c, window, t); });
            bodies.push_back(c.bare);
            still = still && c.still;
        }
        bodies.push_back([](float) {});
        const std::vector<std::vector<double>> runs = interleaved(count, window, bodies, still);
        const Stats empty = summarise(runs.back());
        std::vector<double> perGlyph, perGlyphBare;  // microseconds, text kinds
        if (cases.size() > 1) std::printf("  (%s kinds in turns, one empty frame a round)\n", group[0]->group.c_str());
        for (size_t j = 0; j < cases.size(); ++j) {
            const Case& c = cases[j];
            const Stats s = summarise(runs[2 * j]), bare = summarise(runs[2 * j + 1]);
            std::printf("  %-26s %6.3f ms %6.3f ms %8.2f %8.2f %6.3f ms %6.3f ms %5.3f ms", group[j]->name.c_str(),
                        s.median, s.p95, s.median / empty.median, s.median / bare.median, bare.median, bare.p95,
                        empty.median);
            if (c.passes > 0) {
                const double mp = c.passes * c.pixels / 1e6;
                std::printf(" %8.3f %8.3f", (s.median - empty.median) / mp, (bare.median - empty.median) / mp);
            }
            if (c.glyphs > 0) {
                perGlyph.push_back((s.median - empty.median) * 1000.0 / c.glyphs);
                perGlyphBare.push_back((bare.median - empty.median) * 1000.0 / c.glyphs);
                std::printf("  %.2f us/glyph (bare %.2f)", perGlyph.back(), perGlyphBare.back());
            }
            const bool same = c.result ? sameResult(c, window) : !c.screen || sameScreen(c, window);
            if (c.result || c.screen) std::printf("  %s", same ? "same pixels" : "PIXELS DIFFER FROM BARE");
            std::printf("\n");
            ok = ok && s.median > 0 && empty.median > 0 && same;
        }
        if (perGlyph.size() > 1) {
            auto spread = [](const std::vector<double>& v) {
                return *std::max_element(v.begin(), v.end()) / *std::min_element(v.begin(), v.end());
            };
            std::printf("  text per glyph, largest / smallest (frame less the empty one): %.2f (bare %.2f)\n",
                        spread(perGlyph), spread(perGlyphBare));
        }
        for (Case& c : cases)
            for (const Ref<EFX::Node>& e : c.effects) e->clearOwners();
        ok = ok && glGetError() == GL_NO_ERROR;
    }
    if (wanted("spline brush per stamp")) timeBrushStamps(bench, window, count);
    if (wanted("picture init")) timePictureInits(smoke);
    if (wanted("path init")) timePathInits(smoke);
    Rend::TextureRegistry::destroy();
    window.requestClose();
    return ok ? 0 : 1;
}
