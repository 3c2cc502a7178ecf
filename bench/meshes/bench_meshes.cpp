// Mesh drawing and ".msh" loading, each against a bare reference measured in
// the same run. Subject and reference frames alternate (clear, draw,
// glFinish each), the pair's first one alternating too, and are compared by
// their medians.
//
// Drawing:
//   - a grid mesh of about 100k triangles in two material groups through
//     drawModel, against a bare pass over the same buffers bound by hand (one
//     glDrawElements per group); the same for client arrays against bare
//     client arrays;
//   - the time per triangle of drawModel and of the bare pass at 25k, 100k
//     and 400k triangles over the same screen area, as measured, and less the
//     fixed cost of a frame that draws a 1-triangle mesh the same way;
//   - the cost of one more draw: a 1-triangle mesh drawn 1000 times a frame.
// Loading: MB/s of loadMSHMesh on a 1M-vertex file against one read of the
// same bytes from the same memory block into a new block.
//
//   bench_meshes [--smoke]     needs an X display

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msh_writer.h"
#include "platform/memory.h"
#include "render/ApplicationAdapter.h"
#include "render/Shader.h"
#include "scene/MeshLoaders.h"
#include "scene/MeshResource.h"
#include "scene/Model.h"

namespace {

using Clock = std::chrono::steady_clock;
using Core::Ref;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class App : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

Ref<SG::MeshResource> meshResource(const mshfile::Mesh& mesh, int32_t flags, const std::string& name) {
    const std::string bytes = mshfile::write(mesh);
    Ref<SG::MeshResource> r(new SG::MeshResource);
    r->setName(name);
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (auto* p = dynamic_cast<Core::IntegerProperty*>(r->find("Flags").get())) p->setValue(flags);
    r->load();
    return r;
}

Ref<SG::MeshResource> gridResource(int n, int32_t flags, const std::string& name) {
    return meshResource(mshfile::grid(n, {"bench.a", "bench.b"}), flags, name);
}

// One small triangle near the centre, in the first material.
Ref<SG::MeshResource> triangleResource(int32_t flags, const std::string& name) {
    mshfile::Mesh m;
    m.vertices.resize(3);
    const float corners[3][2] = {{0, 0}, {0.05f, 0}, {0, 0.05f}};
    for (int i = 0; i < 3; ++i) {
        m.vertices[size_t(i)].position[0] = corners[i][0];
        m.vertices[size_t(i)].position[1] = corners[i][1];
    }
    m.faces.resize(1);
    m.faces[0].v[0] = 0, m.faces[0].v[1] = 1, m.faces[0].v[2] = 2;
    m.faces[0].material = "bench.a";
    mshfile::computePlanesAndNormals(m);
    mshfile::groupByMaterial(m);
    return meshResource(m, flags, name);
}

double frame(const std::function<void()>& draw) {
    auto a = Clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
    return seconds(a, Clock::now());
}

struct Pair {
    double subject, reference;  // median seconds per frame
};

// Two warm-up frames each, then `frames` frames of each, alternating.
Pair interleaved(int frames, const std::function<void()>& subject, const std::function<void()>& reference) {
    for (int i = 0; i < 2; ++i) {
        frame(subject);
        frame(reference);
    }
    std::vector<double> a, b;
    for (int i = 0; i < frames; ++i) {
        if (i % 2 == 0) {
            a.push_back(frame(subject));
            b.push_back(frame(reference));
        } else {
            b.push_back(frame(reference));
            a.push_back(frame(subject));
        }
    }
    return {median(a), median(b)};
}

// The same arrays drawMesh binds for the buffer objects, set by hand.
void bindBuffers(const SG::Mesh& m) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m.getVertexBuffer());
    const int stride = m.getStride();
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(m.getOffset(0))));
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(m.getOffset(1))));
    glEnableClientState(GL_NORMAL_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(m.getOffset(2))));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m.getIndexBuffer());
}

void unbindAll() {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void bareBuffers(const SG::Mesh& m) {
    bindBuffers(m);
    for (const Rend::IndexGroup& g : m.getGroups())
        glDrawElements(GL_TRIANGLES, g.getCount(), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(uintptr_t(g.getByteOffset())));
    unbindAll();
}

void bareClient(const SG::Mesh& m) {
    const char* base = reinterpret_cast<const char*>(m.getVertices().data());
    glVertexPointer(3, GL_FLOAT, 32, base);
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, 32, base + 12);
    glEnableClientState(GL_NORMAL_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 32, base + 24);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (const Rend::IndexGroup& g : m.getGroups())
        glDrawElements(GL_TRIANGLES, g.getCount(), GL_UNSIGNED_INT, g.getIndices());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

Ref<SG::Model> modelOf(const Ref<SG::Mesh>& mesh) {
    Ref<SG::Model> m(new SG::Model);
    m->setMesh(mesh);
    return m;
}

// A buffered mesh with its model, its buffers made by a first draw.
struct Drawn {
    Ref<SG::MeshResource> resource;
    Ref<SG::Mesh> mesh;
    Ref<SG::Model> model;
};

Drawn drawn(App& app, Ref<SG::MeshResource> r) {
    Drawn d{r, r->getMesh(), modelOf(r->getMesh())};
    app.drawModel(d.model.get());
    return d;
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int frames = smoke ? 6 : 40;

    // The driver allocates and frees large blocks every frame. With glibc's
    // sliding thresholds those come from fresh mappings (a page fault per
    // page, every frame) until some larger block has been freed, so the same
    // draw runs several times slower early in a process than later. Fixed
    // thresholds give every figure below the same, steady allocator.
    Platform::keepFreedMemory(size_t(512) << 20, size_t(1024) << 20);

    App app;
    Rend::WindowSettings ws;
    ws.width = 256;
    ws.height = 256;
    app.setWindowSettings(ws);
    app.open();
    app.queryLimits();
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.2, 1.2, -1.2, 1.2, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);

    // drawModel against the bare pass, 100k triangles (smoke: 25k).
    const int n100k = smoke ? 112 : 224;
    {
        Drawn b = drawn(app, gridResource(n100k, 11, "buffered.msh"));
        if (!b.mesh->getVertexBuffer() || !b.mesh->getIndexBuffer()) {
            std::fprintf(stderr, "bench_meshes: the mesh made no buffer objects\n");
            return 1;
        }
        const Pair buf = interleaved(frames, [&] { app.drawModel(b.model.get()); }, [&] { bareBuffers(*b.mesh); });

        Drawn c = drawn(app, gridResource(n100k, 3, "client.msh"));
        const Pair cl = interleaved(frames, [&] { app.drawModel(c.model.get()); }, [&] { bareClient(*c.mesh); });

        const int tris = int(b.mesh->getFaces().size());
        std::printf("draw %d triangles, buffer objects: drawModel %.3f ms, bare %.3f ms, ratio %.3f (target <= 1.1)\n",
                    tris, buf.subject * 1e3, buf.reference * 1e3, buf.subject / buf.reference);
        std::printf("draw %d triangles, client arrays:  drawModel %.3f ms, bare %.3f ms, ratio %.3f (target <= 1.2)\n",
                    tris, cl.subject * 1e3, cl.reference * 1e3, cl.subject / cl.reference);
    }

    // Time per triangle across sizes, buffer objects. Every grid covers the
    // same area, so the pixels filled stay the same while the triangles grow
    // smaller.
    {
        Drawn one = drawn(app, triangleResource(11, "one.msh"));
        const Pair fixed = interleaved(frames, [&] { app.drawModel(one.model.get()); }, [&] { bareBuffers(*one.mesh); });
        std::printf("fixed cost of a frame drawing 1 triangle: drawModel %.3f ms, bare %.3f ms\n", fixed.subject * 1e3,
                    fixed.reference * 1e3);

        const std::vector<int> sizes = smoke ? std::vector<int>{56, 112} : std::vector<int>{112, 224, 448};
        std::vector<int> tris;
        std::vector<Pair> perTri, lessFixed;
        for (int n : sizes) {
            Drawn d = drawn(app, gridResource(n, 11, "size" + std::to_string(n) + ".msh"));
            const Pair t = interleaved(frames, [&] { app.drawModel(d.model.get()); }, [&] { bareBuffers(*d.mesh); });
            const double count = double(d.mesh->getFaces().size());
            tris.push_back(int(count));
            perTri.push_back({t.subject / count, t.reference / count});
            lessFixed.push_back({(t.subject - fixed.subject) / count, (t.reference - fixed.reference) / count});
        }
        for (size_t i = 0; i < sizes.size(); ++i)
            std::printf("per triangle at %d triangles: drawModel %.2f ns (ratio to smallest %.3f), bare %.2f ns (%.3f)\n",
                        tris[i], perTri[i].subject * 1e9, perTri[i].subject / perTri[0].subject,
                        perTri[i].reference * 1e9, perTri[i].reference / perTri[0].reference);
        for (size_t i = 0; i < sizes.size(); ++i)
            std::printf("per triangle less the fixed cost at %d triangles: drawModel %.2f ns (ratio to smallest %.3f, "
                        "target within 1.3), bare %.2f ns (%.3f)\n",
                        tris[i], lessFixed[i].subject * 1e9, lessFixed[i].subject / lessFixed[0].subject,
                        lessFixed[i].reference * 1e9, lessFixed[i].reference / lessFixed[0].reference);

        // One more draw: the 1-triangle mesh 1000 times a frame.
        const int draws = 1000;
        const Pair many = interleaved(
            frames,
            [&] {
                for (int i = 0; i < draws; ++i) app.drawModel(one.model.get());
            },
            [&] {
                for (int i = 0; i < draws; ++i) bareBuffers(*one.mesh);
            });
        std::printf("per draw of a 1-triangle mesh (%d a frame): drawModel %.2f us, bare %.2f us, ratio %.3f\n", draws,
                    many.subject / draws * 1e6, many.reference / draws * 1e6, many.subject / many.reference);
    }

    // ".msh" load against one read of the same bytes from the same block.
    {
        const int n = smoke ? 99 : 999;  // (n + 1)^2 vertices: 1M in the full run
        Ref<SG::MeshResource> r(new SG::MeshResource);
        {
            const std::string bytes = mshfile::write(mshfile::grid(n, {"bench.a", "bench.b"}));
            r->setName("load.msh");
            r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        const size_t size = r->getSize();
        auto load = [&] {
            auto a = Clock::now();
            Ref<SG::Mesh> m = SG::loadMSHMesh(Ref<Core::Resource>(r));
            const double t = seconds(a, Clock::now());
            if (!m) {
                std::fprintf(stderr, "bench_meshes: the file did not load\n");
                std::exit(1);
            }
            m.reset();
            SG::MeshRegistry::destroy();
            return t;
        };
        auto read = [&] {
            auto a = Clock::now();
            std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
            std::memcpy(copy.get(), r->getData(), size);
            const double t = seconds(a, Clock::now());
            if (copy[size / 2] != r->getData()[size / 2]) std::exit(1);
            return t;
        };
        load();
        read();
        const int reps = smoke ? 2 : 7;
        std::vector<double> tl, tr;
        for (int i = 0; i < reps; ++i) {
            if (i % 2 == 0) {
                tl.push_back(load());
                tr.push_back(read());
            } else {
                tr.push_back(read());
                tl.push_back(load());
            }
        }
        const double mb = double(size) / 1e6, l = median(tl), c = median(tr);
        std::printf(".msh load of %d vertices (%.1f MB): %.1f MB/s, one read %.1f MB/s, ratio %.3f (target <= 1.5)\n",
                    (n + 1) * (n + 1), mb, mb / l, mb / c, l / c);
    }

    SG::MeshRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    app.requestClose();
    return 0;
}
