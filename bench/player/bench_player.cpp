// The player's frame on the sample demo at 800x600, the whole track played in
// one process: per part of the track (a span over which the set of running
// effects does not change), the frames drawn, the median and worst
// milliseconds per frame (update, render, swap, glFinish), the median against
// an empty frame (clear and swap) measured in the same run, and the part's
// first frame against its median; and the start-up time against reading the
// container's bytes alone and against the sum of its parts done with the bare
// libraries (container bytes, images, textures and pbuffers, Vorbis and the
// audio output, fonts, programs, mesh buffers, one frame); the warm-up's time
// and its share of start-up, and the longest the loading bar stands still
// during it, quiet and again with a spinning process on every CPU it may run
// on; the start-up of the sample with many programs that nothing draws with,
// and of generated 1 s tracks of many leaf spans, with the warm-up and
// without it. Beside each start-up, the process's peak resident memory up to
// its first frame, with and without the warm-up. Also tracks drawing into
// pbuffers, from one of 512 x 512 to 32 of 64 x 64 and to nearly all the
// pixels the warm-up holds, with and without it, and let through by a long
// budget where it was left out.
//
// Start-up and its bare parts each run in a fresh process of this program, in
// rounds that alternate their order, and the medians are compared: each side
// pays the same once-per-process costs (the GL driver's, FreeType's, the GLSL
// compiler's) and finds the same caches, whichever runs first.
//
//   bench_player [--smoke]     needs an X display; full: the whole track, 7
//                              rounds, 5 start-ups on busy CPUs, the sample
//                              with 1,000 more programs, nine layouts of
//                              pbuffers and generated tracks of 10,000 to
//                              100,000 spans and of 100,000 picture effects
//                              in 3 rounds; smoke: 2 s of track, 3 rounds,
//                              one start-up on busy CPUs, the sample with 100
//                              more programs, three layouts of pbuffers and
//                              10,000 spans of one kind once
//   bench_player --track FILE N sequences|targets|pictures|own-pictures
//                              writes one of the generated tracks (N leaf
//                              spans) to FILE, to start it by hand
//   bench_player --pbuffers FILE N WIDTH HEIGHT
//                              writes the track drawing into N pbuffers of
//                              WIDTH x HEIGHT to FILE
//   bench_player --programs FILE N
//                              writes the sample with N programs that nothing
//                              draws with to FILE

#include <GL/glew.h>
#include <cstdio>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <jpeglib.h>
#include <png.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "Player/Player.h"
#include "effects/BitmapExplosionEffect.h"
#include "effects/BlocksEffect.h"
#include "effects/CreationQuadsEffect.h"
#include "effects/CreationRaysEffect.h"
#include "effects/DiffusionEffect.h"
#include "effects/DistortEffect.h"
#include "effects/EffectNode.h"
#include "effects/ImageEffect.h"
#include "effects/KnifeExplosionEffect.h"
#include "effects/RenderTargetEffect.h"
#include "effects/TrackResource.h"
#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "scene/Registration.h"
#include "core/Music.h"
#include "core/Registration.h"
#include "core/Stream.h"
#include "effects/Registration.h"
#include "platform/audio_device.h"
#include "platform/memory.h"
#include "platform/glx_pbuffer.h"
#include "render/Registration.h"
#include "render/FontResource.h"
#include "render/GLSLResource.h"
#include "render/GLSLText.h"
#include "render/Program.h"
#include "render/Shader.h"
#include "scene/MeshResource.h"
#include "render/Texture.h"
#include "render/TextureKinds.h"
#include "render/img/ImageManager.h"
#include "glsl_content.h"
#include "render_content.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Stats {
    double median = 0, p95 = 0;
    size_t frames = 0;
};

Stats summarise(std::vector<double> v) {
    Stats s;
    s.frames = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    return s;
}

Rend::WindowSettings window800() {
    Rend::WindowSettings ws;
    ws.title = "Player";
    ws.width = 800;
    ws.height = 600;
    return ws;
}

// The player, timed frame by frame until the music passes `span` seconds.
class TimedPlayer : public Player {
public:
    using Player::Player;
    double span = 1e30;  // seconds of music; the track's end closes the window before
    double initMs = 0;
    std::vector<Clock::time_point> barFrames;  // the loading bar's frames during start-up
    Clock::time_point initEnd;
    std::vector<double> frames;
    std::vector<float> frameTimes;  // the music position each frame drew
    Clock::time_point frameStart;

    std::vector<std::pair<int, int>> pbuffers;  // the sizes of the pbuffers start-up made

    void init() override {
        auto t0 = Clock::now();
        Player::init();
        initEnd = Clock::now();
        initMs = ms(t0, initEnd);
        for (const auto& t : Rend::TextureRegistry::instance().getList())
            if (auto* p = dynamic_cast<const Rend::PBufferTexture*>(t.get()))
                if (p->getPBuffer()) pbuffers.emplace_back(p->getPBuffer()->getWidth(), p->getPBuffer()->getHeight());
    }
    void update(float t) override {
        frameStart = Clock::now();
        inFrame = true;
        Player::update(t);
        frameTime = Music::getPosition();
        if (hasWindow() && frameTime > span) requestClose();
    }
    // The loading bar swaps too, before any update: only swaps that end a
    // timed frame count.
    void swapBuffers() override {
        Player::swapBuffers();
        if (hasWindow() && !inFrame && initMs == 0) barFrames.push_back(Clock::now());
        if (!hasWindow() || !inFrame) return;
        inFrame = false;
        glFinish();
        frames.push_back(ms(frameStart, Clock::now()));
        frameTimes.push_back(frameTime);
    }
    // The longest the loading bar stood still while the warm-up ran: from
    // the bar's last frame before it (or its start) through its frames to
    // the first frame after it, the full bar.
    double barStillMs() const {
        const WarmUpReport& w = getWarmUpReport();
        if (!w.ran) return 0;
        const Clock::time_point begin = w.began;
        const Clock::time_point end = begin + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(w.seconds));
        Clock::time_point last = begin;
        double longest = 0;
        for (const Clock::time_point& f : barFrames) {
            if (f <= begin) {
                last = f;
                continue;
            }
            longest = std::max(longest, ms(last, f));
            last = f;
            if (f > end) break;
        }
        return longest;
    }

private:
    bool inFrame = false;
    float frameTime = 0;
};

// The track cut where any effect starts or stops: within a part the same
// effects run. An effect runs where its span and every enclosing sequence's
// span hold the time (the root's own span is not tested).
struct TrackPart {
    float start = 0, end = 0;
    std::string starting;  // the effects that start at `start`
};

void effectSpans(const EFX::Node& node, float lo, float hi, bool root,
                 std::vector<std::pair<std::pair<float, float>, std::string>>& out) {
    if (!root) {
        lo = std::max(lo, node.getInterval().getStart());
        hi = std::min(hi, node.getInterval().getEnd());
        if (lo > hi) return;
    }
    bool inner = false;
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<const EFX::Node*>(c.get())) {
            inner = true;
            effectSpans(*child, lo, hi, false, out);
        }
    if (!inner && !root) out.push_back({{lo, hi}, node.getName()});
}

std::vector<TrackPart> trackParts(const EFX::Track& track) {
    const float t0 = track.getInterval().getStart(), t1 = track.getInterval().getEnd();
    std::vector<std::pair<std::pair<float, float>, std::string>> spans;
    effectSpans(track, t0, t1, true, spans);
    std::vector<float> cuts{t0, t1};
    for (const auto& s : spans) {
        cuts.push_back(std::max(t0, s.first.first));
        cuts.push_back(std::min(t1, s.first.second));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<TrackPart> parts;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        TrackPart p;
        p.start = cuts[i];
        p.end = cuts[i + 1];
        for (const auto& s : spans)
            if (s.first.first == p.start) p.starting += (p.starting.empty() ? "" : ", ") + s.second;
        parts.push_back(p);
    }
    return parts;
}

// Clears and swaps, nothing else.
class EmptyFrame : public Rend::ApplicationAdapter {
public:
    size_t count = 600;
    std::vector<double> frames;
    Clock::time_point frameStart;
    void update(float) override {
        frameStart = Clock::now();
        if (frames.size() >= count) requestClose();
    }
    void render() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    void swapBuffers() override {
        Rend::ApplicationAdapter::swapBuffers();
        if (!hasWindow()) return;
        glFinish();
        frames.push_back(ms(frameStart, Clock::now()));
    }
};

// What the sample holds, taken from its container before any timing: the
// encoded images, the sizes of its internal and depth textures, the music's
// bytes, its fonts (bytes and pixel height), its programs' sources and its
// meshes' vertex and index arrays. Pbuffers are made only with a renderer:
// their sizes come from the player's own start-up.
struct SampleParts {
    struct MeshArrays {
        std::vector<float> vertices;  // 8 floats each
        std::vector<uint32_t> indices;
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    std::vector<std::pair<int, int>> blankTextures;
    std::vector<std::pair<int, int>> pbuffers;
    std::vector<uint8_t> music;
    std::vector<std::pair<std::vector<uint8_t>, int>> fonts;
    std::vector<std::pair<std::string, std::string>> programs;
    std::vector<MeshArrays> meshes;
};

// Every persistent class the containers here hold, as start-up registers them.
void registerClasses() {
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();
}

SampleParts sampleParts() {
    SampleParts parts;
    registerClasses();
    Img::ImageManager::instance();
    {
        Core::KXCFormat kxc;
        kxc.open("demo.kxc");  // no window: textures and pbuffers are only recorded
        for (const auto& e : kxc.getEntries()) {
            const Core::Resource& r = *e.resource;
            const std::string& n = r.getName();
            std::vector<uint8_t> bytes(r.getData(), r.getData() + r.getSize());
            if (n.find(".png") != std::string::npos || n.find(".jpg") != std::string::npos)
                parts.images.emplace_back(n, bytes);
            else if (n.find(".ogg") != std::string::npos)
                parts.music = bytes;
            if (auto* f = dynamic_cast<const Rend::FontResource*>(&r)) parts.fonts.emplace_back(bytes, f->getHeight());
            if (dynamic_cast<const Rend::GLSLResource*>(&r)) {
                // Without a renderer the program only splits its text.
                Rend::GLSLProgram program;
                program.loadText(Rend::resourceText(r), nullptr);
                parts.programs.emplace_back(program.getVertexSource(), program.getFragmentSource());
            }
            if (auto* m = dynamic_cast<const SG::MeshResource*>(&r))
                if (m->getMesh()) {
                    SampleParts::MeshArrays a;
                    for (const SG::Vertex& v : m->getMesh()->getVertices())
                        a.vertices.insert(a.vertices.end(), {v.position.x, v.position.y, v.position.z, v.normal.x,
                                                             v.normal.y, v.normal.z, v.texCoord.x, v.texCoord.y});
                    for (const SG::Face& f : m->getMesh()->getFaces()) a.indices.insert(a.indices.end(), f.v, f.v + 3);
                    parts.meshes.push_back(std::move(a));
                }
        }
    }
    for (const auto& t : Rend::TextureRegistry::instance().getList()) {
        if (auto* i = dynamic_cast<const Rend::InternalTexture*>(t.get()))
            parts.blankTextures.emplace_back(i->getWidth(), i->getHeight());
        else if (auto* d = dynamic_cast<const Rend::DepthTexture*>(t.get()))
            parts.blankTextures.emplace_back(d->getWidth(), d->getHeight());
        else if (auto* p = dynamic_cast<const Rend::PBufferTexture*>(t.get()))
            if (p->getPBuffer()) parts.pbuffers.emplace_back(p->getPBuffer()->getWidth(), p->getPBuffer()->getHeight());
    }
    Rend::TextureRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    Img::ImageManager::destroy();
    Core::CreatorRegistry::destroy();
    return parts;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Decoded decodePNG(const std::vector<uint8_t>& bytes) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
    image.format = PNG_FORMAT_RGBA;
    d.width = int(image.width);
    d.height = int(image.height);
    d.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) d.rgba.clear();
    return d;
}

Decoded decodeJPEG(const std::vector<uint8_t>& bytes) {
    Decoded d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    d.rgba.resize(size_t(d.width) * d.height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.rgba.data() + size_t(cinfo.output_scanline) * d.width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

struct MemoryOgg {
    const std::vector<uint8_t>* bytes;
    size_t at;
};
size_t oggRead(void* out, size_t size, size_t n, void* src) {
    auto* m = static_cast<MemoryOgg*>(src);
    size_t want = size * n, left = m->bytes->size() - m->at;
    if (want > left) want = left;
    std::memcpy(out, m->bytes->data() + m->at, want);
    m->at += want;
    return size ? want / size : 0;
}
int oggSeek(void* src, ogg_int64_t off, int whence) {
    auto* m = static_cast<MemoryOgg*>(src);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
    int64_t to = base + off;
    if (to < 0 || to > int64_t(m->bytes->size())) return -1;
    m->at = size_t(to);
    return 0;
}
long oggTell(void* src) { return long(static_cast<MemoryOgg*>(src)->at); }

// The parts of start-up done bare, each timed, in a window of its own.
class BareStartUp : public Rend::ApplicationAdapter {
public:
    const SampleParts* parts = nullptr;
    bool drawBar = true;  // the frame draws what a loading-bar frame draws, not only a clear
    double readMs = 0, decodeMs = 0, texturesMs = 0, vorbisMs = 0, frameMs = 0, fontsMs = 0, programsMs = 0,
           meshesMs = 0;

    void init() override {
        auto t0 = Clock::now();
        if (readWhole("demo.kxc") == 0) std::fprintf(stderr, "bench_player: empty container\n");
        auto t1 = Clock::now();
        std::vector<Decoded> decoded;
        for (const auto& im : parts->images)
            decoded.push_back(im.first.find(".png") != std::string::npos ? decodePNG(im.second) : decodeJPEG(im.second));
        auto t2 = Clock::now();
        std::vector<GLuint> names;
        for (const Decoded& d : decoded) {
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, d.width, d.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, d.rgba.data());
            names.push_back(t);
        }
        for (const auto& b : parts->blankTextures) {
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, b.first, b.second, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            names.push_back(t);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<std::unique_ptr<Platform::GLXPBuffer>> pbuffers;
        for (const auto& p : parts->pbuffers) {
            pbuffers.emplace_back(new Platform::GLXPBuffer());
            pbuffers.back()->create(p.first, p.second, false, false, false);
        }
        glFinish();
        auto t3 = Clock::now();
        {
            MemoryOgg src{&parts->music, 0};
            OggVorbis_File vf;
            ov_callbacks cb{oggRead, oggSeek, nullptr, oggTell};
            if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) == 0) {
                // The output the player's music opens, when the machine has one.
                const vorbis_info* vi = ov_info(&vf, -1);
                if (vi && Audio::init(Audio::Device::Default)) {
                    Audio::PcmOutput::open(int(vi->rate), vi->channels).reset();
                    Audio::free();
                }
                ov_clear(&vf);
            }
        }
        auto t4 = Clock::now();
        std::vector<std::pair<GLuint, GLsizei>> lists;
        bareFonts(names, lists);
        auto t4a = Clock::now();
        bareCompile();
        auto t4b = Clock::now();
        bareMeshes();
        auto t4c = Clock::now();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (drawBar) bareBar();
        swapBuffers();
        glFinish();
        auto t5 = Clock::now();
        readMs = ms(t0, t1);
        decodeMs = ms(t1, t2);
        texturesMs = ms(t2, t3);
        vorbisMs = ms(t3, t4);
        fontsMs = ms(t4, t4a);
        programsMs = ms(t4a, t4b);
        meshesMs = ms(t4b, t4c);
        frameMs = ms(t4c, t5);
        pbuffers.clear();
        glDeleteTextures(GLsizei(names.size()), names.data());
        for (const auto& l : lists) glDeleteLists(l.first, l.second);
    }
    void update(float) override { requestClose(); }
    double total() const {
        return readMs + decodeMs + texturesMs + vorbisMs + fontsMs + programsMs + meshesMs + frameMs;
    }

private:
    static size_t readWhole(const char* path) {
        const int fd = ::open(path, O_RDONLY);
        if (fd < 0) return 0;
        struct stat st {};
        size_t got = 0;
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            std::vector<char> bytes(size_t(st.st_size));
            for (ssize_t n; got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0;)
                got += size_t(n);
        }
        ::close(fd);
        return got;
    }
    // A loading-bar frame's primitives with plain immediate-mode calls: the
    // black background quad, the white bar's strip and its frame's line loop,
    // with lighting, culling and depth off, as the bar draws them.
    static void bareBar() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 0, 480, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glBegin(GL_QUADS);
        glColor3ub(0, 0, 0);
        glVertex2f(0, 0);
        glVertex2f(640, 0);
        glVertex2f(640, 480);
        glVertex2f(0, 480);
        glEnd();
        glBegin(GL_QUAD_STRIP);
        glColor3f(1, 1, 1);
        glVertex2f(32, 232);
        glVertex2f(32, 248);
        glVertex2f(304, 232);
        glVertex2f(304, 248);
        glEnd();
        glBegin(GL_LINE_LOOP);
        glVertex2f(30, 230);
        glVertex2f(610, 230);
        glVertex2f(610, 250);
        glVertex2f(30, 250);
        glEnd();
        glDepthMask(GL_TRUE);
    }
    // Every glyph of the first 128 codes loaded, copied and rendered by
    // FreeType at the font's height, uploaded as a luminance-alpha texture of
    // power-of-two sides with its filters, wrap and environment, and drawn
    // into a display list of its own (bind, parameters, quad, advance): the
    // same FreeType and GL calls a font load makes. The first list that
    // holds vertices costs the driver a few milliseconds once per context.
    void bareFonts(std::vector<GLuint>& names, std::vector<std::pair<GLuint, GLsizei>>& lists) {
        auto parameters = [] {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        };
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const auto& font : parts->fonts) {
            FT_Library lib = nullptr;
            FT_Face face = nullptr;
            if (FT_Init_FreeType(&lib) != 0) continue;
            if (FT_New_Memory_Face(lib, font.first.data(), FT_Long(font.first.size()), 0, &face) == 0) {
                FT_Set_Char_Size(face, font.second * 64, font.second * 64, 96, 96);
                const GLuint base = glGenLists(128);
                lists.emplace_back(base, 128);
                GLuint textures[128] = {};
                glGenTextures(128, textures);
                names.insert(names.end(), textures, textures + 128);
                std::vector<uint8_t> texels;
                for (FT_ULong c = 0; c < 128; ++c) {
                    FT_Glyph glyph = nullptr;
                    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) != 0 ||
                        FT_Get_Glyph(face->glyph, &glyph) != 0)
                        continue;
                    const long advance = face->glyph->advance.x >> 6;
                    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0 ||
                        glyph->format != FT_GLYPH_FORMAT_BITMAP) {
                        FT_Done_Glyph(glyph);
                        continue;
                    }
                    const FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
                    const FT_Bitmap& b = bg->bitmap;
                    int w = 1, h = 1;
                    while (w < int(b.width)) w <<= 1;
                    while (h < int(b.rows)) h <<= 1;
                    // RGBA texels, the coverage in all four channels, as the font uploads them.
                    texels.assign(size_t(w) * size_t(h) * 4, 0);
                    for (unsigned i = 0; i < b.rows; ++i)
                        for (unsigned j = 0; j < b.width; ++j) {
                            uint8_t* t = &texels[(size_t(i) * size_t(w) + j) * 4];
                            t[0] = t[1] = t[2] = t[3] = b.buffer[size_t(i) * size_t(b.pitch) + j];
                        }
                    glBindTexture(GL_TEXTURE_2D, textures[c]);
                    parameters();
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
                    const float s = float(b.width) / float(w), t = float(b.rows) / float(h);
                    const float top = float(bg->top), bottom = float(b.rows) - top;
                    glNewList(base + GLuint(c), GL_COMPILE);
                    glBindTexture(GL_TEXTURE_2D, textures[c]);
                    parameters();
                    glPushMatrix();
                    glTranslatef(float(bg->left), 0, 0);
                    glBegin(GL_QUADS);
                    glTexCoord2f(0, 0);
                    glVertex2f(0, -top);
                    glTexCoord2f(0, t);
                    glVertex2f(0, bottom);
                    glTexCoord2f(s, t);
                    glVertex2f(float(b.width), bottom);
                    glTexCoord2f(s, 0);
                    glVertex2f(float(b.width), -top);
                    glEnd();
                    glPopMatrix();
                    glTranslatef(float(advance), 0, 0);
                    glEndList();
                    FT_Done_Glyph(glyph);
                }
                FT_Done_Face(face);
            }
            FT_Done_FreeType(lib);
        }
        glPopClientAttrib();
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    }
    // Each program's two shaders compiled and linked.
    void bareCompile() {
        for (const auto& p : parts->programs) {
            const GLuint program = glCreateProgram();
            const std::string* sources[2] = {&p.first, &p.second};
            const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
            GLuint shaders[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                if (sources[k]->empty()) continue;
                shaders[k] = glCreateShader(kinds[k]);
                const char* text = sources[k]->c_str();
                glShaderSource(shaders[k], 1, &text, nullptr);
                glCompileShader(shaders[k]);
                glAttachShader(program, shaders[k]);
            }
            glLinkProgram(program);
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            if (!linked) std::fprintf(stderr, "bench_player: a sample program does not link bare\n");
            for (GLuint s : shaders)
                if (s) glDeleteShader(s);
            glDeleteProgram(program);
        }
        glFinish();
    }
    // Each mesh's vertices and indices in buffer objects.
    void bareMeshes() {
        std::vector<GLuint> buffers;
        for (const auto& m : parts->meshes) {
            GLuint b[2] = {0, 0};
            glGenBuffers(2, b);
            glBindBuffer(GL_ARRAY_BUFFER, b[0]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size() * sizeof(float)), m.vertices.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b[1]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * sizeof(uint32_t)), m.indices.data(),
                         GL_STATIC_DRAW);
            buffers.insert(buffers.end(), b, b + 2);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glFinish();
        if (!buffers.empty()) glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    }
};

} // namespace

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Start-up alone in this process: the player closes at its first frame. One
// line: the start-up's milliseconds, the warm-up's milliseconds, frames drawn
// and planned, stretches, the longest the loading bar stood still during the
// warm-up (ms), whether its budget cut it short, the track nodes it copied,
// the process's peak resident MiB, and the warm-up's milliseconds holding the
// render targets and putting everything back; then "|" and the sizes of the
// pbuffers start-up made.
int childPlayer(const StartUpOptions& options) {
    TimedPlayer player(options);
    player.span = 0;
    player.setWindowSettings(window800());
    player.run();
    const WarmUpReport& w = player.getWarmUpReport();
    std::printf("init %.4f %.4f %zu %zu %zu %.4f %d %zu %.1f %.4f %.4f |", player.initMs, w.seconds * 1000.0, w.drawn,
                w.planned, w.stretches, player.barStillMs(), w.cutShort ? 1 : 0, w.copied,
                double(Platform::peakResidentBytes()) / double(1 << 20), w.holding * 1000.0, w.puttingBack * 1000.0);
    for (const auto& p : player.pbuffers) std::printf(" %dx%d", p.first, p.second);
    std::printf("\n");
    return player.initMs > 0 ? 0 : 1;
}

// What childPlayer printed.
struct StartUpFigures {
    double initMs = 0, warmMs = 0, stillMs = 0, peakMiB = 0, holdingMs = 0, puttingBackMs = 0;
    size_t drawn = 0, planned = 0, stretches = 0, copied = 0;
    int cut = 0;
    std::string pbuffers;  // "WxH,WxH"
    bool parse(const std::string& line) {
        std::istringstream in(line);
        std::string word, bar, size;
        if (!(in >> word >> initMs >> warmMs >> drawn >> planned >> stretches >> stillMs >> cut >> copied >>
              peakMiB >> holdingMs >> puttingBackMs >> bar) ||
            word != "init" || bar != "|")
            return false;
        while (in >> size) pbuffers += (pbuffers.empty() ? "" : ",") + size;
        return true;
    }
};

// What a generated track's leaf spans are: empty sequences (all of one
// kind); render-target effects that each name a target of their own (a kind
// each; there is no such target, so none draws anything); or the seven
// picture effects in turn, with no texture (seven kinds), or each naming a
// texture of its own (a kind each; none is found). Picture effects build
// their meshes and particles when initialised, texture or not.
enum class Leaves { sequences, targets, pictures, ownPictures };

Core::Ref<EFX::Node> pictureEffect(int i) {
    Core::Ref<EFX::Node> e;
    switch (i % 7) {
    case 0: e = Core::Ref<EFX::Node>(new EFX::DiffusionEffect); break;
    case 1: e = Core::Ref<EFX::Node>(new EFX::CreationRaysEffect); break;
    case 2: e = Core::Ref<EFX::Node>(new EFX::CreationQuadsEffect); break;
    case 3: e = Core::Ref<EFX::Node>(new EFX::BlocksEffect); break;
    case 4: e = Core::Ref<EFX::Node>(new EFX::DistortEffect); break;
    case 5: e = Core::Ref<EFX::Node>(new EFX::BitmapExplosionEffect); break;
    default: e = Core::Ref<EFX::Node>(new EFX::KnifeExplosionEffect); break;
    }
    return e;
}

// A 1 s track of `count` leaf spans one after another, each 1/count s long.
bool writeGeneratedTrack(const std::string& path, int count, Leaves leaves) {
    registerClasses();
    bool ok = false;
    {
        Core::Ref<EFX::Track> track(new EFX::Track);
        track->setName("generated");
        track->setInterval(EFX::TimeInterval(0, 1));
        for (int i = 0; i < count; ++i) {
            Core::Ref<EFX::Node> leaf;
            if (leaves == Leaves::pictures || leaves == Leaves::ownPictures) {
                leaf = pictureEffect(i);
                if (leaves == Leaves::ownPictures)
                    Core::dynamicRef<Core::StringVariable>(leaf->Core::VariableMap::find("Texture"))
                        ->setValue("picture " + std::to_string(i));
            } else if (leaves == Leaves::targets) {
                Core::Ref<EFX::RenderTargetEffect> e(new EFX::RenderTargetEffect);
                Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("RenderTarget"))
                    ->setValue("target " + std::to_string(i));
                Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("ClearMask"))->setValue(0);
                leaf = e;
            } else {
                leaf = Core::Ref<EFX::Node>(new EFX::Sequence);
            }
            leaf->setName("span " + std::to_string(i));
            leaf->setInterval(EFX::TimeInterval(float(i) / float(count), float(i + 1) / float(count)));
            track->addChild(leaf);
        }
        Core::Ref<EFX::TrackResource> r(new EFX::TrackResource);
        r->setTrack(track);
        Core::KXCFormat kxc;
        kxc.add(Core::Ref<Core::Resource>(r));
        std::ofstream os(path, std::ios::binary);
        kxc.write(os);
        ok = os.good();
    }
    Core::CreatorRegistry::destroy();
    return ok;
}

// A 1 s track over the sample's render content with `count` pbuffers of
// width x height in place of its own, each cleared to a colour of its own by
// a render-target effect, the first and the last shown on the screen.
bool writePBufferTrack(const std::string& path, int count, int width, int height) {
    registerClasses();
    bool ok = false;
    {
        Core::KXCFormat kxc;
        mkdemo::addRenderContent(kxc);
        mkdemo::usePBuffers(count, width, height);
        Core::Ref<EFX::Track> track(new EFX::Track);
        track->setName("pbuffers");
        track->setInterval(EFX::TimeInterval(0, 1));
        const auto target = [&track](const std::string& name, int clearMask, float red) {
            Core::Ref<EFX::RenderTargetEffect> e(new EFX::RenderTargetEffect);
            e->setName("to " + name);
            e->setInterval(EFX::TimeInterval(0, 1));
            Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("RenderTarget"))->setValue(name);
            Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("ClearMask"))->setValue(clearMask);
            Core::dynamicRef<Core::Vector4Variable>(e->Core::VariableMap::find("Color"))->setValue(red, 0.5f, 0.0f, 1.0f);
            track->addChild(e);
        };
        for (int i = 0; i < count; ++i) target("p" + std::to_string(i), 1, float(i + 1) / float(count));
        target("screen", 0, 0);
        for (int i : {0, count - 1}) {
            Core::Ref<EFX::ImageEffect> e(new EFX::ImageEffect);
            e->setName("p" + std::to_string(i) + " shown");
            e->setInterval(EFX::TimeInterval(0, 1));
            Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Texture"))->setValue("p" + std::to_string(i));
            Core::dynamicRef<Core::Vector2Variable>(e->Core::VariableMap::find("Position"))->setValue(i ? 480.0f : 160.0f, 240.0f);
            track->addChild(e);
        }
        Core::Ref<EFX::TrackResource> r(new EFX::TrackResource);
        r->setTrack(track);
        kxc.add(Core::Ref<Core::Resource>(r));
        std::ofstream os(path, std::ios::binary);
        kxc.write(os);
        ok = os.good();
    }
    Rend::TextureRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    Img::ImageManager::destroy();
    Core::CreatorRegistry::destroy();
    return ok;
}

// The sample's container with `count` GLSL programs ahead of its own entries
// that nothing draws with: the first has a fragment uniform array of
// `elements` vec4, the others share its two shaders, each still a program of
// its own with uniforms of its own. Programs load first of all entries, so the
// sample's bytes follow theirs unchanged.
bool writeUnusedPrograms(const std::string& path, int count, int elements) {
    std::ifstream in("demo.kxc", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = 10;  // "KXFS", version, properties, entry count
    uint32_t entries = 0;
    {
        std::istringstream counted(sample.size() >= header ? sample.substr(6, 4) : std::string());
        if (sample.compare(0, 4, "KXFS") != 0 || !Core::readU32(counted, entries)) return false;
    }
    Core::registerCreators();
    Rend::registerCreators();
    std::ostringstream programs;
    {
        Core::KXCFormat kxc;
        mkdemo::addUnusedGLSLPrograms(kxc, count, elements);
        kxc.write(programs);
    }
    Core::CreatorRegistry::destroy();
    std::ofstream os(path, std::ios::binary);
    os.write(sample.data(), 6);
    Core::writeU32(os, entries + uint32_t(count));
    os << programs.str().substr(header) << sample.substr(header);
    return os.good();
}

// The bare parts alone in this process; `pbuffers` as "WxH,WxH".
int childBare(bool drawBar, const char* pbuffers) {
    SampleParts parts = sampleParts();
    for (const char* p = pbuffers; p && *p;) {
        int w = 0, h = 0, used = 0;
        if (std::sscanf(p, "%dx%d%n", &w, &h, &used) != 2) break;
        parts.pbuffers.emplace_back(w, h);
        p += used;
        if (*p == ',') ++p;
    }
    BareStartUp bare;
    bare.parts = &parts;
    bare.drawBar = drawBar;
    bare.setWindowSettings(window800());
    bare.run();
    std::printf("bare %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", bare.readMs, bare.decodeMs, bare.texturesMs,
                bare.vorbisMs, bare.fontsMs, bare.programsMs, bare.meshesMs, bare.frameMs);
    return 0;
}

// Runs this program again with `args` and gives its first line of output.
// What it writes on standard error goes to `said` when given, and otherwise
// to this program's standard error once the output so far is out.
std::string runChild(const std::string& args, std::string* said = nullptr) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    self[n] = 0;
    char errors[] = "/tmp/bench_player-stderr-XXXXXX";
    const int fd = mkstemp(errors);
    if (fd < 0) return std::string();
    close(fd);
    std::string line;
    if (FILE* f = popen(("'" + std::string(self) + "' " + args + " 2>'" + errors + "'").c_str(), "r")) {
        char buf[4096];
        if (std::fgets(buf, sizeof buf, f)) line = buf;
        while (std::fgets(buf, sizeof buf, f)) {
        }
        pclose(f);
    }
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(errors);
    if (said) {
        *said = text;
    } else if (!text.empty()) {
        std::fflush(stdout);
        std::fputs(text.c_str(), stderr);
    }
    return line;
}

struct BareFigures {
    std::vector<double> part[8];  // read, decode, textures, Vorbis, fonts, programs, meshes, frame
    std::vector<double> total;
    bool add(const std::string& line) {
        double v[8];
        if (std::sscanf(line.c_str(), "bare %lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4, v + 5,
                        v + 6, v + 7) != 8)
            return false;
        double sum = 0;
        for (int i = 0; i < 8; ++i) {
            part[i].push_back(v[i]);
            sum += v[i];
        }
        total.push_back(sum);
        return true;
    }
};

// A process spinning on each CPU this one may run on, pinned to it, for as
// long as this object lives: a child started meanwhile inherits this
// process's CPUs and finds each of them shared with a spinner.
class Spinners {
public:
    Spinners() {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        if (sched_getaffinity(0, sizeof mask, &mask) != 0) return;
        const pid_t parent = getpid();
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &mask)) continue;
            const pid_t pid = fork();
            if (pid == 0) {
                // Only system calls here: the parent may have threads. It goes
                // when the parent does, however that ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Spinners() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;
    size_t count() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// Start-up of `container` with the warm-up and without it, each in fresh
// processes, alternating; one row of their medians headed by `what`, the
// targets missed marked "!". When the warm-up left the track out, once more
// with a budget of 100 s, which lets it through: what holding and putting
// back then took, against the figure the line said.
bool startUpRow(const std::string& container, const std::string& what, int rounds) {
    struct stat st {};
    stat(container.c_str(), &st);
    std::vector<double> cold, warm, warmPart, coldMiB, warmMiB, still;
    StartUpFigures last;
    std::string said;  // what the last start-up with the warm-up wrote on standard error
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const bool withWarmUp = (k + r) % 2 == 1;
            StartUpFigures f;
            std::string text;
            if (!f.parse(runChild("--child generated '" + container + "' " + (withWarmUp ? "warm" : "cold"), &text))) {
                std::fprintf(stderr, "bench_player: the start-up of %s gave no figures\n", what.c_str());
                return false;
            }
            (withWarmUp ? warm : cold).push_back(f.initMs);
            (withWarmUp ? warmMiB : coldMiB).push_back(f.peakMiB);
            if (withWarmUp) {
                warmPart.push_back(f.warmMs);
                still.push_back(f.stillMs);
                last = f;
                said = text;
            } else if (!text.empty()) {
                std::fflush(stdout);
                std::fputs(text.c_str(), stderr);
            }
        }
    const double slower = median(warm) - median(cold);
    const double peakRatio = median(warmMiB) / median(coldMiB), peakMore = median(warmMiB) - median(coldMiB);
    const bool within = slower <= 1500 && (peakRatio <= 1.25 || peakMore <= 64);
    std::printf("  %s (%lld KB): without the warm-up %.0f ms, with it %.0f ms (%+.0f ms); peak memory %.1f MiB"
                " without, %.1f MiB with it (%.3fx, %+.1f MiB)%s; the warm-up %.0f ms, %zu of %zu frames for %zu"
                " stretches%s, %zu nodes copied, the bar still at most %.0f ms\n",
                what.c_str(), static_cast<long long>(st.st_size / 1024), median(cold), median(warm), slower,
                median(coldMiB), median(warmMiB), peakRatio, peakMore, within ? "" : " !", median(warmPart),
                last.drawn, last.planned, last.stretches, last.cut ? ", cut short by its budget" : "", last.copied,
                median(still));
    if (!said.empty()) std::printf("    with the warm-up it said: %s", said.c_str());
    if (said.find("runs without the warm-up") == std::string::npos) return true;
    StartUpFigures through;
    std::string text;
    if (!through.parse(runChild("--child generated '" + container + "' warm 100", &text))) {
        std::fprintf(stderr, "bench_player: the let-through start-up of %s gave no figures\n", what.c_str());
        return false;
    }
    std::printf("    let through (a 100 s budget): holding and putting back took %.2f s (%.0f + %.0f ms); the warm-up"
                " %.0f ms, %zu of %zu frames%s\n",
                (through.holdingMs + through.puttingBackMs) / 1000.0, through.holdingMs, through.puttingBackMs,
                through.warmMs, through.drawn, through.planned, text.empty() ? "" : "; it said something");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Every process here allocates as the player does.
    Platform::keepFreedMemory();
    if (argc == 5 && std::strcmp(argv[1], "--track") == 0) {
        const char* names[] = {"sequences", "targets", "pictures", "own-pictures"};
        for (int k = 0; k < 4; ++k)
            if (std::strcmp(argv[4], names[k]) == 0)
                return writeGeneratedTrack(argv[2], std::atoi(argv[3]), static_cast<Leaves>(k)) ? 0 : 1;
        return 2;
    }
    if (argc == 4 && std::strcmp(argv[1], "--programs") == 0)
        return chdir(SAMPLE_DIR) == 0 && writeUnusedPrograms(argv[2], std::atoi(argv[3]), 2250) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "--pbuffers") == 0)
        return writePBufferTrack(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])) ? 0 : 1;
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        if (chdir(SAMPLE_DIR) != 0) return 1;
        if (std::strcmp(argv[2], "player") == 0 || std::strcmp(argv[2], "player-cold") == 0) {
            StartUpOptions options;
            options.warmUp = std::strcmp(argv[2], "player") == 0;
            return childPlayer(options);
        }
        if (std::strcmp(argv[2], "generated") == 0 && argc > 4) {
            StartUpOptions options;
            options.container = argv[3];
            options.warmUp = std::strcmp(argv[4], "warm") == 0;
            if (argc > 5) options.warmUpSeconds = std::atof(argv[5]);
            return childPlayer(options);
        }
        const bool bar = std::strcmp(argv[2], "bare") == 0;
        if (bar || std::strcmp(argv[2], "bare-clear") == 0) return childBare(bar, argc > 3 ? argv[3] : "");
        return 1;
    }
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (chdir(SAMPLE_DIR) != 0) {
        std::fprintf(stderr, "bench_player: no sample demo in %s\n", SAMPLE_DIR);
        return 1;
    }

    // What the sample holds, for the counts printed below.
    const SampleParts parts = sampleParts();

    // Start-up and its bare parts, each in a fresh process, in rounds whose
    // order alternates. The first player run also reports the pbuffers start-up
    // made, which the bare parts then make too; it is a warm-up, not counted.
    std::string pbufferArg;
    {
        StartUpFigures first;
        if (!first.parse(runChild("--child player"))) {
            std::fprintf(stderr, "bench_player: the player's start-up did not run\n");
            return 1;
        }
        pbufferArg = first.pbuffers;
        runChild("--child bare '" + pbufferArg + "'");
    }
    const int rounds = smoke ? 3 : 7;
    std::vector<double> startUp, warmUp, warmShare, barStill, peak, coldStartUp, coldPeak;
    StartUpFigures lastStartUp;
    BareFigures bare, bareClear;
    for (int r = 0; r < rounds; ++r) {
        const std::string kinds[4] = {"player", "bare", "player-cold", "bare-clear"};
        for (int k = 0; k < 4; ++k) {
            const std::string& kind = kinds[(k + r) % 4];
            const bool player = kind.compare(0, 6, "player") == 0;
            const std::string line = runChild("--child " + kind + (player ? "" : " '" + pbufferArg + "'"));
            StartUpFigures f;
            if (kind == "player" && f.parse(line)) {
                startUp.push_back(f.initMs);
                warmUp.push_back(f.warmMs);
                warmShare.push_back(f.warmMs / f.initMs);
                barStill.push_back(f.stillMs);
                peak.push_back(f.peakMiB);
                lastStartUp = f;
            } else if (kind == "player-cold" && f.parse(line)) {
                coldStartUp.push_back(f.initMs);
                coldPeak.push_back(f.peakMiB);
            } else if (!player && (kind == "bare" ? bare : bareClear).add(line)) {
            } else {
                std::fprintf(stderr, "bench_player: a %s run gave no figures\n", kind.c_str());
                return 1;
            }
        }
    }

    // The sample's start-up with every CPU it may run on busy, and quiet,
    // alternating in pairs whose order alternates, so that both meet the
    // same load from outside; before this process has a window of its own.
    const int busyRuns = smoke ? 1 : 5;
    std::vector<StartUpFigures> busy, quiet;
    size_t spinners = 0;
    for (int r = 0; r < 2 * busyRuns; ++r) {
        const bool withSpinners = (r + r / 2) % 2 == 0;
        std::unique_ptr<Spinners> spinning(withSpinners ? new Spinners : nullptr);
        if (spinning) spinners = spinning->count();
        StartUpFigures f;
        if (!f.parse(runChild("--child player"))) {
            std::fprintf(stderr, "bench_player: a start-up %s gave no figures\n", spinning ? "on busy CPUs" : "quiet");
            return 1;
        }
        (spinning ? busy : quiet).push_back(f);
    }

    // The frames, in this process.
    EmptyFrame empty;
    empty.count = smoke ? 60 : 600;
    empty.setWindowSettings(window800());
    empty.run();

    TimedPlayer player;
    if (smoke) player.span = 2.0;
    player.setWindowSettings(window800());
    player.run();
    const std::vector<TrackPart> trackCuts = player.getTrack() ? trackParts(*player.getTrack()) : std::vector<TrackPart>();

    // Reading the container's bytes alone, best of a few.
    double readMs = 1e30;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        std::ifstream in("demo.kxc", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        readMs = std::min(readMs, ms(t0, Clock::now()));
        if (bytes.empty()) return 1;
    }

    Stats e = summarise(empty.frames), p = summarise(player.frames);
    const float played = player.frameTimes.empty() ? 0.0f : player.frameTimes.back();
    std::printf("player frame at 800x600 over %.1f s of the sample (%zu frames)\n", played, p.frames);
    std::printf("  frame: median %.3f ms, p95 %.3f ms\n", p.median, p.p95);
    std::printf("  empty frame (clear + swap, %zu frames): median %.3f ms, p95 %.3f ms\n", e.frames, e.median, e.p95);
    std::printf("  ratio: median %.2f, p95 %.2f\n", p.median / e.median, p.p95 / e.p95);
    // Each part's frames in the order drawn; a frame at a cut belongs to the
    // part that starts there.
    std::printf("  per part (targets: median <= 30x the empty frame; first frame <= 2x the median, or <= 10x the"
                " empty frame where that is larger)\n");
    std::printf("  %-13s %6s %9s %9s %8s %7s  %s\n", "part (s)", "frames", "median", "worst", "/empty", "first/",
                "effects starting");
    std::printf("  %-13s %6s %9s %9s %8s %7s\n", "", "", "ms", "ms", "", "median");
    int medianMisses = 0, firstMisses = 0;
    for (size_t i = 0; i < trackCuts.size(); ++i) {
        const TrackPart& part = trackCuts[i];
        const bool last = i + 1 == trackCuts.size();
        std::vector<double> in;
        for (size_t f = 0; f < player.frames.size(); ++f) {
            const float t = player.frameTimes[f];
            if (t >= part.start && (t < part.end || (last && t <= part.end))) in.push_back(player.frames[f]);
        }
        if (in.empty()) continue;
        const double first = in.front(), worst = *std::max_element(in.begin(), in.end());
        const double med = median(in);
        const bool medianOk = med <= 30 * e.median;
        const bool firstOk = first <= std::max(2 * med, 10 * e.median);
        medianMisses += !medianOk;
        firstMisses += !firstOk;
        char range[32];
        std::snprintf(range, sizeof range, "%.2f-%.2f", part.start, part.end);
        std::printf("  %-13s %6zu %9.3f %9.3f %7.1f%s %6.2f%s  %s\n", range, in.size(), med, worst, med / e.median,
                    medianOk ? " " : "!", first / med, firstOk ? " " : "!", part.starting.c_str());
    }
    std::printf("  parts over a target (marked !): %d by the median, %d by the first frame\n", medianMisses,
                firstMisses);
    const double init = median(startUp);
    std::printf("start-up (median of %d fresh processes): %.2f ms, reading the container's bytes %.3f ms, ratio %.1f\n",
                rounds, init, readMs, init / readMs);
    std::printf("  without the warm-up %.2f ms (%+.2f ms with it); peak memory %.1f MiB with the warm-up, %.1f MiB"
                " without (%.3fx, %+.1f MiB)\n",
                median(coldStartUp), init - median(coldStartUp), median(peak), median(coldPeak),
                median(peak) / median(coldPeak), median(peak) - median(coldPeak));
    const size_t pbufferCount = pbufferArg.empty() ? 0 : size_t(std::count(pbufferArg.begin(), pbufferArg.end(), ',') + 1);
    for (const BareFigures* b : {&bare, &bareClear})
        std::printf("  its parts done bare (medians; %s): read %.2f ms, decode %zu images %.2f ms, %zu textures and"
                    " %zu pbuffers %.2f ms, Vorbis and audio output open %.2f ms, %zu fonts %.2f ms, %zu programs"
                    " %.2f ms, %zu meshes %.2f ms, one frame %.2f ms: %.2f ms in all\n",
                    b == &bare ? "the frame draws the loading bar's primitives" : "the frame only clears",
                    median(b->part[0]), parts.images.size(), median(b->part[1]),
                    parts.images.size() + parts.blankTextures.size(), pbufferCount, median(b->part[2]),
                    median(b->part[3]), parts.fonts.size(), median(b->part[4]), parts.programs.size(),
                    median(b->part[5]), parts.meshes.size(), median(b->part[6]), median(b->part[7]),
                    median(b->total));
    std::printf("  (scenes: the project's own node objects, with no bare library to compare; their meshes are above)\n");
    std::printf("  start-up / sum of its parts: %.2f (target <= 1.5); with a frame that only clears %.2f\n",
                init / median(bare.total), init / median(bareClear.total));
    std::printf("  its warm-up (medians): %.2f ms, %.0f%% of start-up; %zu of %zu frames for %zu stretches%s; the"
                " loading bar stood still at most %.0f ms during it (longest of the %d runs %.0f ms)\n",
                median(warmUp), 100.0 * median(warmShare), lastStartUp.drawn, lastStartUp.planned,
                lastStartUp.stretches, lastStartUp.cut ? " (cut short by its budget)" : "", median(barStill), rounds,
                barStill.empty() ? 0.0 : *std::max_element(barStill.begin(), barStill.end()));

    // Medians and worsts of the warm-up runs quiet and busy.
    struct Summary {
        double drawn, fewest, warm, warmWorst, still, stillWorst, init;
        size_t planned, cut;
    };
    auto summary = [](const std::vector<StartUpFigures>& runs) {
        std::vector<double> drawn, warm, still, init;
        Summary m{};
        for (const StartUpFigures& f : runs) {
            drawn.push_back(double(f.drawn));
            warm.push_back(f.warmMs);
            still.push_back(f.stillMs);
            init.push_back(f.initMs);
            m.planned = std::max(m.planned, f.planned);
            m.cut += f.cut ? 1 : 0;
        }
        m.drawn = median(drawn);
        m.fewest = drawn.empty() ? 0 : *std::min_element(drawn.begin(), drawn.end());
        m.warm = median(warm);
        m.warmWorst = warm.empty() ? 0 : *std::max_element(warm.begin(), warm.end());
        m.still = median(still);
        m.stillWorst = still.empty() ? 0 : *std::max_element(still.begin(), still.end());
        m.init = median(init);
        return m;
    };
    const Summary q = summary(quiet), b = summary(busy);
    std::printf("  its warm-up with a process spinning beside it on each CPU it may run on (%zu CPU%s), and quiet"
                " (%d start-up%s each, alternating; medians, the worst in brackets)\n",
                spinners, spinners == 1 ? "" : "s", busyRuns, busyRuns == 1 ? "" : "s");
    for (const Summary* m : {&q, &b})
        std::printf("    %s %g of %zu frames drawn (%g), cut short by its budget in %zu; the warm-up %.0f ms (%.0f ms);"
                    " the bar still at most %.0f ms (%.0f ms); start-up %.0f ms\n",
                    m == &q ? "quiet:" : "busy: ", m->drawn, m->planned, m->fewest, m->cut, m->warm, m->warmWorst,
                    m->still, m->stillWorst, m->init);
    std::printf("    busy / quiet: the warm-up %.2f (%.2f), the bar still %.2f (%.2f), start-up %.2f\n", b.warm / q.warm,
                b.warmWorst / q.warmWorst, b.still / q.still, b.stillWorst / q.stillWorst, b.init / q.init);

    char scratch[] = "/tmp/bench_player-XXXXXX";
    if (!mkdtemp(scratch)) return 1;
    const int generatedRounds = smoke ? 1 : 3;

    // The sample with many programs nothing draws with, each with a large
    // uniform array: the warm-up holds only the uniforms of programs its
    // frames bind.
    {
        const int count = smoke ? 100 : 1000, elements = 2250;
        const std::string path = std::string(scratch) + "/programs.kxc";
        std::printf("start-up of the sample with programs ahead of its entries that nothing draws with (medians of %d fresh processes"
                    " each; the targets: at most 1.5 s more with the warm-up, peak memory at most 1.25x or 64 MiB"
                    " more)\n",
                    generatedRounds);
        if (!writeUnusedPrograms(path, count, elements) ||
            !startUpRow(path,
                        std::to_string(count) + " programs, each with a uniform array of " + std::to_string(elements) +
                            " vec4",
                        generatedRounds))
            return 1;
        std::remove(path.c_str());
    }

    // Tracks drawing into pbuffers: single ones of 512 to 1280 a side, a few
    // of a middling size, many small ones, and layouts whose pixels take
    // nearly all that the warm-up holds of them: what holding them takes, in
    // time and memory, decides whether it runs.
    {
        struct Layout {
            int count, width, height;
        };
        std::vector<Layout> layouts{{1, 1024, 1024}, {32, 64, 64}, {2, 4096, 2730}};
        if (!smoke)
            layouts = {{1, 512, 512}, {1, 724, 724}, {1, 1024, 1024}, {1, 1280, 1280}, {2, 1024, 800},
                       {4, 640, 640}, {32, 64, 64}, {2, 4096, 2730}, {32, 1024, 682}};
        std::printf("start-up of a 1 s track drawing into pbuffers (medians of %d fresh processes each; the targets: at"
                    " most 1.5 s more with the warm-up, peak memory at most 1.25x or 64 MiB more)\n",
                    generatedRounds);
        for (const Layout& l : layouts) {
            const std::string path = std::string(scratch) + "/pbuffers.kxc";
            const double mib = double(l.count) * l.width * l.height * 12 / double(1 << 20);
            char what[96];
            std::snprintf(what, sizeof what, "%d pbuffers of %d x %d (%.1f MiB to hold)", l.count, l.width, l.height,
                          mib);
            if (!writePBufferTrack(path, l.count, l.width, l.height) || !startUpRow(path, what, generatedRounds))
                return 1;
            std::remove(path.c_str());
        }
    }

    // Start-up of generated tracks of many leaf spans, with and without the
    // warm-up, each in fresh processes, alternating.
    struct Generated {
        int count;
        Leaves leaves;
        const char* what;
    };
    std::vector<Generated> generated{{10000, Leaves::sequences, "spans, all of one kind"}};
    if (!smoke)
        for (int count : {10000, 30000, 60000, 100000}) {
            if (count != 10000) generated.push_back({count, Leaves::sequences, "spans, all of one kind"});
            generated.push_back({count, Leaves::targets, "spans, each a kind of its own"});
        }
    if (!smoke) {
        generated.push_back({100000, Leaves::pictures, "picture effects, seven kinds"});
        generated.push_back({100000, Leaves::ownPictures, "picture effects, each a kind of its own"});
    }
    std::printf("start-up of a generated 1 s track of leaf spans (medians of %d fresh processes each; the targets:"
                " at most 1.5 s more with the warm-up, peak memory at most 1.25x or 64 MiB more)\n",
                generatedRounds);
    for (const Generated& g : generated) {
        const std::string path = std::string(scratch) + "/generated.kxc";
        if (!writeGeneratedTrack(path, g.count, g.leaves) ||
            !startUpRow(path, std::to_string(g.count) + " " + g.what, generatedRounds))
            return 1;
        std::remove(path.c_str());
    }
    rmdir(scratch);
    return p.frames > 0 && e.frames > 0 ? 0 : 1;
}
