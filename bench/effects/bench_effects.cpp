// The effect kinds at 800x600 on the display's driver: median and 95th
// percentile milliseconds per frame (clear, update, render, glFinish) of each
// kind, as ratios to the empty frame (clear, glFinish) and to a hand-written
// pass of the same drawing in bare OpenGL, all measured in the same run.
// Blurs also give the time per pass and megapixel, which should not depend
// on the radius or the destination's size.
//
//   bench_effects [--smoke]    needs an X display; full: 300 frames a kind, smoke: 10
//
// A new kind is one entry of kinds(): a name and a function that makes the
// effect (through `effect`, which initialises it and runs it each frame) and
// the bare pass it is compared with.

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Variable.h"
#include "effects/BlurEffects.h"
#include "effects/Effect.h"
#include "effects/ImageEffect.h"
#include "effects/RenderTargetEffect.h"
#include "render/ApplicationAdapter.h"
#include "render/RendResource.h"
#include "render/TextureKinds.h"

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
    std::function<void()> bare;
    double passes = 0;  // blurs: copies per frame, for the per-pass figure
    double pixels = 0;  // blurs: pixels per copy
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
    c.bare = [t, mode] {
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
    c.bare = [pb] {
        pb->begin();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pb->end();
    };
    return c;
}

template <class Blur>
Case blur(Bench& b, int radius, int side) {
    Case c;
    Ref<Blur> e = b.effect<Blur>(c);
    const std::string destination = "bench.blur" + std::to_string(side);
    Bench::set<Core::StringVariable>(*e, "Source", std::string("bench.image"));
    Bench::set<Core::StringVariable>(*e, "Destination", destination);
    Bench::set<Core::IntegerVariable>(*e, "Radius", radius);
    int iterations = 0;
    for (int64_t a = 1; a <= EFX::largestPowerOfTwo(static_cast<float>(radius)); a *= 2) ++iterations;
    const int passes = iterations * (std::is_same<Blur, EFX::BoxBlurEffect>::value ? 2 : 1);
    c.passes = passes;
    c.pixels = static_cast<double>(side) * side;
    Ref<Rend::Texture> source = Rend::TextureRegistry::instance().find("bench.image");
    Ref<Rend::Texture> dest = Rend::TextureRegistry::instance().find(destination);
    c.bare = [source, dest, passes, side] {
        glViewport(0, 0, side, side);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, side, 0, side, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        for (int i = 0; i < passes; ++i) {
            glBindTexture(GL_TEXTURE_2D, (i == 0 ? source : dest)->getTextureName());
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(0, 0);
            glTexCoord2f(0, 1);
            glVertex2f(0, static_cast<float>(side));
            glTexCoord2f(1, 1);
            glVertex2f(static_cast<float>(side), static_cast<float>(side));
            glTexCoord2f(1, 0);
            glVertex2f(static_cast<float>(side), 0);
            glEnd();
            glBindTexture(GL_TEXTURE_2D, dest->getTextureName());
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, side, side);
        }
        glDisable(GL_TEXTURE_2D);
        glViewport(0, 0, 800, 600);
    };
    return c;
}

struct Kind {
    std::string name;
    std::function<Case(Bench&)> make;
};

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
            k.push_back({"box blur" + size, [=](Bench& b) { return blur<EFX::BoxBlurEffect>(b, radius, side); }});
            k.push_back({"radial blur" + size, [=](Bench& b) { return blur<EFX::RadialBlurEffect>(b, radius, side); }});
            k.push_back({"spiral blur" + size, [=](Bench& b) { return blur<EFX::SpiralBlurEffect>(b, radius, side); }});
        }
    return k;
}

// Milliseconds of each frame: clear, the body, glFinish.
std::vector<double> frames(size_t count, Rend::Renderer& r, const std::function<void(float)>& body) {
    std::vector<double> out;
    for (size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / 60.0f;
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
        out.push_back(ms(t0, Clock::now()));
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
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
        Rend::TextureRegistry::instance().add(d);
    }
    window.createPBuffer("bench.pbuffer", 256, 256, false);

    const Stats empty = summarise(frames(count, window, [](float) {}));
    std::printf("effect kinds at 800x600, %zu frames each (clear, update, render, glFinish)\n", count);
    std::printf("  empty frame: median %.3f ms, p95 %.3f ms\n", empty.median, empty.p95);
    std::printf("  %-26s %9s %9s %8s %8s %9s %9s %8s\n", "kind", "median", "p95", "/empty", "/bare", "bare med",
                "bare p95", "pass/MP");
    bool ok = empty.median > 0;
    for (const Kind& k : kinds()) {
        Case c = k.make(bench);
        const Stats s = summarise(frames(count, window, [&](float t) {
            for (const Ref<EFX::Node>& e : c.effects) {
                e->update(t);
                e->render(&window, t);
            }
        }));
        const Stats bare = summarise(frames(count, window, [&](float) { c.bare(); }));
        std::printf("  %-26s %6.3f ms %6.3f ms %8.2f %8.2f %6.3f ms %6.3f ms", k.name.c_str(), s.median, s.p95,
                    s.median / empty.median, s.median / bare.median, bare.median, bare.p95);
        if (c.passes > 0) std::printf(" %8.3f", s.median / c.passes / (c.pixels / 1e6));
        std::printf("\n");
        for (const Ref<EFX::Node>& e : c.effects) e->clearOwners();
        ok = ok && s.median > 0 && glGetError() == GL_NO_ERROR;
    }
    Rend::TextureRegistry::destroy();
    window.requestClose();
    return ok ? 0 : 1;
}
