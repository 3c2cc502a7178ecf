// Building the sample's four GLSL programs through the program resource read
// (parse, compile, link, sampler units) against bare glCompileShaderARB and
// glLinkProgramARB of the same texts, interleaved, with Mesa's shader cache
// off so every build compiles: median milliseconds per program and their ratio.
//
//   bench_glsl [--smoke]     needs an X display; full: 25 rounds, smoke: 2 (after one warm-up)

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "glsl_content.h"
#include "render/ApplicationAdapter.h"
#include "render/GLSLResource.h"
#include "render/GLSLText.h"
#include "render/Registration.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from a to b as a double, so a gap of 1.5 ms comes back as 1.5 rather than being
// truncated.
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Takes the vector by value so sorting leaves the caller's samples alone; an empty list gives 0,
// and an even count picks the upper middle, so sorted {1, 2, 3, 4} gives v[2] = 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fastest sample, or 0 when there are none.
double best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// A window and GL context with nothing to do per frame.
class Host : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

// The resource's stream, as the container holds it.
std::string resourceBytes(const std::string& name, const std::string& text) {
    // Serializes a resource holding the program text, so that viaResource can time the whole read
    // path from bytes.
    Core::Ref<Rend::GLSLResource> r(new Rend::GLSLResource());
    r->setName(name);
    r->setData(text.data(), static_cast<uint32_t>(text.size()));
    std::ostringstream os;
    Core::writeObject(os, r);
    return os.str();
}

// The timed span is the read (parse, compile, link, sampler units) plus glFinish; the shader
// handles are taken before deleteObjects and then deleted here, so each round removes the program
// and both shaders it built.
double viaResource(const std::string& bytes) {
    std::istringstream is(bytes);
    const auto t0 = Clock::now();
    Core::Ref<Rend::GLSLResource> r = Core::readObject<Rend::GLSLResource>(is);
    // Inside the timed span, so driver work still queued after the read is counted too.
    glFinish();
    const double took = ms(t0, Clock::now());
    const Core::Ref<Rend::GLSLProgram>& p = r->getProgram();
    const GLhandleARB vs = p->getVertexShader(), fs = p->getFragmentShader();
    p->deleteObjects();
    glDeleteObjectARB(vs);
    glDeleteObjectARB(fs);
    return took;
}

// Checks no compile status; a shader that fails to compile shows up only as a failed link in bare.
GLhandleARB compileBare(GLenum kind, const std::string& source) {
    GLhandleARB s = glCreateShaderObjectARB(kind);
    const GLcharARB* text = source.c_str();
    glShaderSourceARB(s, 1, &text, nullptr);
    glCompileShaderARB(s);
    return s;
}

// The timed span includes the link-status query and glFinish; linked is only ever cleared, so one
// failed link in any round, warm-ups included, keeps it false.
double bare(const Rend::GLSLText& parts, bool& linked) {
    const auto t0 = Clock::now();
    GLhandleARB vs = compileBare(GL_VERTEX_SHADER_ARB, parts.vertex);
    GLhandleARB fs = compileBare(GL_FRAGMENT_SHADER_ARB, parts.fragment);
    GLhandleARB p = glCreateProgramObjectARB();
    glAttachObjectARB(p, vs);
    glAttachObjectARB(p, fs);
    glLinkProgramARB(p);
    GLint ok = 0;
    glGetObjectParameterivARB(p, GL_OBJECT_LINK_STATUS_ARB, &ok);
    glFinish();
    const double took = ms(t0, Clock::now());
    linked = linked && ok;
    glDeleteObjectARB(p);
    glDeleteObjectARB(vs);
    glDeleteObjectARB(fs);
    return took;
}

} // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at; anything other than --smoke gives the full run.
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int rounds = smoke ? 2 : 25;
    // Set before host.open creates the context, so the driver sees it.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    Host host;
    Rend::WindowSettings ws;
    ws.width = 64;
    ws.height = 64;
    host.setWindowSettings(ws);
    host.open();
    host.queryLimits();
    // Registered before the first readObject in viaResource.
    Rend::registerCreators();

    std::printf("GLSL program build, %d rounds, shader cache off (ms per program: median, best)\n", rounds);
    std::printf("  %-18s %16s %16s %14s\n", "program", "resource", "bare", "ratio");
    // Totals add up the per-program medians and bests; the last row shows their ratios.
    double sumResource = 0, sumBare = 0, bestResource = 0, bestBare = 0;
    bool linked = true;
    int status = 0;
    // Both paths build from the same text: serialized bytes for the resource, split vertex and
    // fragment texts for the bare build.
    for (const char* name : mkdemo::kGLSLPrograms) {
        const std::string text = mkdemo::glslProgramText(name);
        const std::string bytes = resourceBytes(name, text);
        const Rend::GLSLText parts = Rend::parseGLSLText(text);
        std::vector<double> a, b;
        try {
            // One untimed build of each first: the compiler's own start-up is not the program's.
            viaResource(bytes);
            // The warm-up build also counts toward linked.
            bare(parts, linked);
            for (int r = 0; r < rounds; ++r) {
                // Alternate which path goes first.
                if (r % 2 == 0) {
                    a.push_back(viaResource(bytes));
                    b.push_back(bare(parts, linked));
                } else {
                    b.push_back(bare(parts, linked));
                    a.push_back(viaResource(bytes));
                }
            }
        } catch (const std::exception& e) {
            // A throw stops the remaining programs and suppresses the totals row.
            std::fprintf(stderr, "bench_glsl: %s: %s\n", name, e.what());
            status = 1;
            break;
        }
        // The ratio is resource over bare: a 2.2 ms median against 2.0 ms prints 1.100.
        const double ma = median(a), mb = median(b), ba = best(a), bb = best(b);
        sumResource += ma;
        sumBare += mb;
        bestResource += ba;
        bestBare += bb;
        std::printf("  %-18s %8.3f %7.3f %8.3f %7.3f %7.3f %6.3f\n", name, ma, ba, mb, bb, ma / mb, ba / bb);
    }
    // Totals are printed only when every program finished without a throw.
    if (status == 0)
        std::printf("  %-18s %8.3f %7.3f %8.3f %7.3f %7.3f %6.3f  (target <= 1.1)\n", "all four", sumResource,
                    bestResource, sumBare, bestBare, sumResource / sumBare, bestResource / bestBare);
    // A failed bare link fails the run even though its timings were printed.
    if (!linked) {
        std::fprintf(stderr, "bench_glsl: a bare build did not link\n");
        status = 1;
    }
    host.requestClose();
    return status;
}
