// Mesh drawing and ".msh" loading.
//
// Drawing: a grid mesh of about 100k triangles in two material groups drawn
// through drawModel, against a bare pass over the same buffers bound by hand
// (one glDrawElements per group), glFinish per frame, in the same run; the
// same for client arrays against bare client arrays; and the time per
// triangle of drawModel at 25k, 100k and 400k triangles against the smallest.
// Loading: MB/s of loadMSHMesh on a 1M-vertex file against one read of the
// same bytes from the same memory block.
//
//   bench_meshes [--smoke]     needs an X display

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "msh_writer.h"
#include "render/ApplicationAdapter.h"
#include "render/Shader.h"
#include "scene/MeshLoaders.h"
#include "scene/MeshResource.h"
#include "scene/Model.h"

namespace {

using Clock = std::chrono::steady_clock;
using Core::Ref;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

class Window : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

Ref<SG::MeshResource> gridResource(int n, int32_t flags, const std::string& name) {
    const std::string bytes = mshfile::write(mshfile::grid(n, {"bench.a", "bench.b"}));
    Ref<SG::MeshResource> r(new SG::MeshResource);
    r->setName(name);
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (auto* p = dynamic_cast<Core::IntegerProperty*>(r->find("Flags").get())) p->setValue(flags);
    r->load();
    return r;
}

void frameStart() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Median seconds per frame of `draw` over `frames` frames (after two warm-up frames).
template <class F>
double timeFrames(int frames, F draw) {
    for (int i = 0; i < 2; ++i) {
        frameStart();
        draw();
        glFinish();
    }
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
        auto a = Clock::now();
        frameStart();
        draw();
        glFinish();
        t.push_back(seconds(a, Clock::now()));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The same arrays drawMesh binds, set by hand.
void bareBuffers(SG::Mesh& m) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m.getVertexBuffer());
    const int stride = m.getStride();
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(m.getOffset(0))));
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(m.getOffset(1))));
    glEnableClientState(GL_NORMAL_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(uintptr_t(m.getOffset(2))));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m.getIndexBuffer());
    for (const Rend::IndexGroup& g : m.getGroups())
        glDrawElements(GL_TRIANGLES, g.getCount(), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(uintptr_t(g.getByteOffset())));
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void bareClient(SG::Mesh& m) {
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

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int frames = smoke ? 5 : 41;

    Window app;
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
    Ref<SG::MeshResource> buffered = gridResource(n100k, 11, "buffered.msh");
    Ref<SG::Mesh> bm = buffered->getMesh();
    Ref<SG::Model> bmodel = modelOf(bm);
    const double modelBuf = timeFrames(frames, [&] { app.drawModel(bmodel.get()); });
    if (!bm->getVertexBuffer() || !bm->getIndexBuffer()) {
        std::fprintf(stderr, "bench_meshes: the mesh made no buffer objects\n");
        return 1;
    }
    const double bareBuf = timeFrames(frames, [&] { bareBuffers(*bm); });

    Ref<SG::MeshResource> client = gridResource(n100k, 3, "client.msh");
    Ref<SG::Mesh> cm = client->getMesh();
    Ref<SG::Model> cmodel = modelOf(cm);
    const double modelClient = timeFrames(frames, [&] { app.drawModel(cmodel.get()); });
    const double bareCl = timeFrames(frames, [&] { bareClient(*cm); });

    const int tris = int(bm->getFaces().size());
    std::printf("draw %d triangles, buffer objects: drawModel %.3f ms, bare %.3f ms, ratio %.3f (target <= 1.1)\n",
                tris, modelBuf * 1e3, bareBuf * 1e3, modelBuf / bareBuf);
    std::printf("draw %d triangles, client arrays:  drawModel %.3f ms, bare %.3f ms, ratio %.3f (target <= 1.2)\n",
                tris, modelClient * 1e3, bareCl * 1e3, modelClient / bareCl);

    // Time per triangle across sizes.
    const std::vector<int> sizes = smoke ? std::vector<int>{56, 112} : std::vector<int>{112, 224, 448};
    std::vector<double> perTri;
    for (int n : sizes) {
        Ref<SG::MeshResource> r = gridResource(n, 11, "size" + std::to_string(n) + ".msh");
        Ref<SG::Model> m = modelOf(r->getMesh());
        const double t = timeFrames(frames, [&] { app.drawModel(m.get()); });
        perTri.push_back(t / double(r->getMesh()->getFaces().size()));
    }
    for (size_t i = 0; i < sizes.size(); ++i)
        std::printf("per triangle at %d triangles: %.2f ns, ratio to smallest %.3f (target within 1.3)\n",
                    2 * sizes[i] * sizes[i], perTri[i] * 1e9, perTri[i] / perTri[0]);

    // ".msh" load against one read of the same bytes.
    {
        const int n = smoke ? 99 : 999;  // (n + 1)^2 vertices: 1M in the full run
        const std::string bytes = mshfile::write(mshfile::grid(n, {"bench.a", "bench.b"}));
        Ref<SG::MeshResource> r(new SG::MeshResource);
        r->setName("load.msh");
        r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const int reps = smoke ? 2 : 5;
        double bestLoad = 1e30, bestRead = 1e30;
        for (int i = 0; i < reps; ++i) {
            auto a = Clock::now();
            Ref<SG::Mesh> m = SG::loadMSHMesh(Ref<Core::Resource>(r));
            auto b = Clock::now();
            if (!m) {
                std::fprintf(stderr, "bench_meshes: the file did not load\n");
                return 1;
            }
            bestLoad = std::min(bestLoad, seconds(a, b));
            m.reset();
            SG::MeshRegistry::destroy();
            // The reference: the same bytes read once into a new block.
            auto c = Clock::now();
            std::unique_ptr<uint8_t[]> copy(new uint8_t[r->getSize()]);
            std::memcpy(copy.get(), r->getData(), r->getSize());
            auto d = Clock::now();
            bestRead = std::min(bestRead, seconds(c, d));
            if (copy[0] != 'M') return 1;
        }
        const double mb = double(bytes.size()) / 1e6;
        std::printf(".msh load of %d vertices (%.1f MB): %.1f MB/s, one read %.1f MB/s, ratio %.3f (target <= 1.5)\n",
                    (n + 1) * (n + 1), mb, mb / bestLoad, mb / bestRead, bestLoad / bestRead);
    }

    buffered.reset();
    client.reset();
    SG::MeshRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    app.requestClose();
    return 0;
}
