#include "Player/Player.h"

#include <GL/glew.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <fstream>
#include <ios>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Message.h"
#include "core/Music.h"
#include "core/Perlin.h"
#include "core/Registration.h"
#include "effects/Registration.h"
#include "effects/SceneEffect.h"
#include "effects/TrackResource.h"
#include "platform/gl_extensions.h"
#include "core/Registry.h"
#include "render/Font.h"
#include "render/Registration.h"
#include "render/RendResource.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/TextureKinds.h"
#include "render/img/ImageManager.h"
#include "scene/Mesh.h"
#include "scene/Registration.h"
#include "scene/Scene.h"

namespace {

const Platform::Extension kRequired[] = {
    Platform::Extension::ARB_shader_objects,
    Platform::Extension::ARB_vertex_shader,
    Platform::Extension::ARB_fragment_shader,
    Platform::Extension::ARB_multitexture,
    Platform::Extension::ARB_point_sprite,
    Platform::Extension::EXT_blend_minmax,
    Platform::Extension::EXT_blend_func_separate,
    Platform::Extension::EXT_blend_color,
    Platform::Extension::ARB_texture_env_combine,
    Platform::Extension::ARB_texture_cube_map,
    Platform::Extension::ARB_texture_border_clamp,
    Platform::Extension::EXT_texture_edge_clamp,
    Platform::Extension::SGIS_texture_edge_clamp,
    Platform::Extension::EXT_texture3D,
    Platform::Extension::SGIS_generate_mipmap,
    Platform::Extension::ARB_fragment_program,
    Platform::Extension::ARB_vertex_program,
    Platform::Extension::ARB_vertex_buffer_object,
    Platform::Extension::WGL_ARB_render_texture,
    Platform::Extension::WGL_ARB_pbuffer,
    Platform::Extension::WGL_ARB_make_current_read,
};

} // namespace

void checkRequiredExtensions() {
    for (Platform::Extension e : kRequired)
        if (!Platform::hasExtension(e)) throw std::runtime_error("You are missing some OpenGL extensions this demo needs");
}

void findMusic(const Core::Ref<Core::Resource>& entry) {
    if (!entry) return;
    const std::string& name = entry->getName();
    if (name.find(".mp3") != std::string::npos || name.find(".ogg") != std::string::npos) Music::loadFromResource(entry);
}

Player::Player(const StartUpOptions& options) : options_(options) {
    Rend::WindowSettings s;
    s.setDefaults();
    s.title = "Player";
    s.width = 800;
    s.height = 600;
    s.colourBits = 32;
    s.fullscreen = true;
    s.waitForEvents = false;
    setWindowSettings(s);
}

Player::~Player() { track_.reset(); }

void Player::init() {
    Core::CreatorRegistry::instance();
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();

    Math::seedRandom(options_.clockSeed ? static_cast<uint32_t>(std::clock()) : options_.seed);
    Math::Perlin::instance().init(0);

    Img::ImageManager::instance();
    Core::Registry<Rend::Font>::instance();
    Core::Registry<Rend::Texture>::instance();
    Rend::setUnpackAlignment();
    Core::Registry<Rend::Shader>::instance();
    SG::MeshRegistry::instance();
    SG::SceneRegistry::instance();

    if (options_.music) Music::init();
    setClearColor(0, 0, 0, 1);
    checkRequiredExtensions();

    Core::Ref<Core::KXCFormat> kxc(new Core::KXCFormat);
    ReadProgress* bar = new ReadProgress;  // owned by the container from here on
    kxc->setProgressCallbacks(bar, nullptr);
    Core::Ref<Core::ResourceReader> reader(new Core::ResourceReaderKXC(kxc));
    reader->open(!options_.container.empty() ? options_.container
                 : plainContainerPresent()   ? std::string("demo.kxc")
                                             : std::string("demo.kxz"));
    bar->finish();
    if (options_.music)
        for (const Core::KXCFormat::Entry& e : kxc->getEntries()) findMusic(e.resource);

    Core::Ref<EFX::TrackResource> trackResource = Core::dynamicRef<EFX::TrackResource>(reader->find("track.efx"));
    if (trackResource) {
        track_ = trackResource->getTrack();
        if (track_) track_->initTree();
    }
    if (track_ && options_.warmUp) warmUp();
    if (!options_.music) return;
    Music::play();
    if (track_) Music::seek(track_->getInterval().getStart());
}

void Player::shutdown() {
    shutDown_ = true;
    if (options_.music) Music::shutdown();
    Core::Registry<Rend::Shader>::destroy();
    Core::Registry<Rend::Texture>::destroy();
    Core::Registry<Rend::Font>::destroy();
    Img::ImageManager::destroy();
    Math::Perlin::destroy();
    Core::CreatorRegistry::destroy();
}

void Player::update(float) {
    if (shutDown_) return;
    Music::update();
    if (track_) updateTrack(Music::getPosition());
}

void Player::updateTrack(float t) {
    if (!track_) return;
    track_->updateTree(t);
    if (track_->getInterval().getEnd() <= t) requestClose();
}

void Player::render() {
    if (shutDown_) return;
    drawFrame(track_ ? Music::getPosition() : 0.0f);
}

void Player::drawFrame(float t) { drawTrackFrame(track_.get(), t); }

void Player::drawTrackFrame(EFX::Track* track, float t) {
    setClearColor(0, 0, 0, 1);
    setClearAccum(0, 0, 0, 1);
    setClearDepth(1);
    setClearStencil(0);
    clear(ClearColour | ClearDepth | ClearStencil);
    resetViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    enableAllStates();
    resetStates();
    if (track) track->renderTree(this, t);
    glDepthMask(GL_TRUE);
    resetStatistics();
}

namespace {

// Where the set of running effects changes: the ends of every effect's span
// cut by its sequences' spans (the root's own span is not tested).
void collectCuts(const EFX::Node& node, float lo, float hi, bool root, std::vector<float>& cuts) {
    if (!root) {
        lo = std::max(lo, node.getInterval().getStart());
        hi = std::min(hi, node.getInterval().getEnd());
        if (!(lo <= hi)) return;
    }
    bool inner = false;
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<const EFX::Node*>(c.get())) {
            inner = true;
            collectCuts(*child, lo, hi, false, cuts);
        }
    if (!inner && !root) {
        cuts.push_back(lo);
        cuts.push_back(hi);
    }
}

// Three times in each stretch between cuts inside the track's span: just
// after its start, its middle and just before its end, so that each part's
// first frame also follows a frame of the part before, as when playing.
std::vector<float> warmUpTimes(const EFX::Track& track) {
    const float t0 = track.getInterval().getStart(), t1 = track.getInterval().getEnd();
    std::vector<float> cuts{t0, t1};
    collectCuts(track, t0, t1, true, cuts);
    std::vector<float> inside;
    for (float c : cuts)
        if (c >= t0 && c <= t1) inside.push_back(c);
    std::sort(inside.begin(), inside.end());
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    std::vector<float> times;
    for (size_t i = 0; i + 1 < inside.size(); ++i) {
        const float a = inside[i], b = inside[i + 1], step = std::min(1.0f / 120.0f, (b - a) / 4);
        times.insert(times.end(), {a + step, 0.5f * (a + b), b - step});
    }
    return times;
}

// Every scene effect of the copy plays a copy of its scene: a scene's nodes
// (particles, controllers, chains) keep state from frame to frame.
void useSceneCopies(EFX::Node& node, std::map<const SG::Scene*, Core::Ref<SG::Scene>>& copies) {
    if (auto* effect = dynamic_cast<EFX::SceneEffect*>(&node))
        if (const Core::Ref<SG::Scene>& scene = effect->getScene()) {
            Core::Ref<SG::Scene>& copy = copies[scene.get()];
            if (!copy) {
                std::stringstream bytes;
                scene->write(bytes);
                copy = Core::Ref<SG::Scene>(new SG::Scene);
                copy->read(bytes);
            }
            effect->setScene(copy);
        }
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<EFX::Node*>(c.get())) useSceneCopies(*child, copies);
}

// Lets go of a copied track: each node also holds itself through its
// parameters' owner links.
void releaseCopy(EFX::Node& node) {
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<EFX::Node*>(c.get())) releaseCopy(*child);
    node.clearOwners();
}

// A blank texture's level 0 as it was before the warm-up, put back after it;
// one without an OpenGL texture yet is made lazily again.
bool hasGLTexture(const Rend::Texture& t) { return t.getTextureName() != 0 && glIsTexture(t.getTextureName()); }

struct HeldContents {
    Core::Ref<Rend::Texture> texture;
    bool depth = false;
    bool existed = false;
    int width = 0, height = 0;
    std::vector<uint32_t> texels;
};

std::vector<HeldContents> holdBlankTextures() {
    std::vector<HeldContents> held;
    for (const Core::Ref<Rend::Texture>& t : Rend::TextureRegistry::instance().getList()) {
        auto* named = dynamic_cast<Rend::NamedTexture*>(t.get());
        const bool depth = dynamic_cast<Rend::DepthTexture*>(t.get()) != nullptr;
        if (!named || (!depth && !dynamic_cast<Rend::InternalTexture*>(t.get()))) continue;
        HeldContents h;
        h.texture = t;
        h.depth = depth;
        h.existed = hasGLTexture(*t);
        if (h.existed) {
            glBindTexture(GL_TEXTURE_2D, t->getTextureName());
            GLint w = 0, ht = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &ht);
            h.width = w;
            h.height = ht;
            h.texels.resize(size_t(w) * size_t(ht));
            if (!h.texels.empty())
                glGetTexImage(GL_TEXTURE_2D, 0, depth ? GL_DEPTH_COMPONENT : GL_RGBA,
                              depth ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE, h.texels.data());
        }
        held.push_back(std::move(h));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return held;
}

void restoreBlankTextures(const std::vector<HeldContents>& held) {
    for (const HeldContents& h : held) {
        if (!h.existed) {
            if (hasGLTexture(*h.texture)) h.texture->deleteTexture();
            continue;
        }
        if (h.texels.empty() || !hasGLTexture(*h.texture)) continue;
        glBindTexture(GL_TEXTURE_2D, h.texture->getTextureName());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, h.depth ? GL_DEPTH_COMPONENT : GL_RGBA,
                        h.depth ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE, h.texels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

void Player::warmUp() {
    // The run loop reads the lights and texture units after start-up; the
    // copy draws with them as the track will.
    queryLimits();
    const uint32_t random = Math::randomState();
    const std::vector<float> times = warmUpTimes(*track_);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    std::vector<HeldContents> textures = holdBlankTextures();
    {
        // The copy is read back from the track's own stream form and
        // initialised as start-up initialises the track.
        std::stringstream bytes;
        Core::writeObject<EFX::Track>(bytes, track_);
        Core::Ref<EFX::Track> copy = Core::readObject<EFX::Track>(bytes);
        copy->initTree();
        std::map<const SG::Scene*, Core::Ref<SG::Scene>> scenes;
        useSceneCopies(*copy, scenes);
        // The copy's particle systems emit and move as over a tenth of a
        // second each frame, so that their drawing is built too.
        warmUpFrameTime_ = 0.1;
        for (float t : times) {
            copy->updateTree(t);
            drawTrackFrame(copy.get(), t);
            setRenderTarget("screen");
        }
        glFinish();
        warmUpFrameTime_ = -1;
        // The copies hold themselves through their links: let go of them.
        releaseCopy(*copy);
        copy->releaseTree();
        for (const auto& s : scenes)
            if (s.second->getRoot()) s.second->getRoot()->releaseTree();
    }
    restoreBlankTextures(textures);
    glPopClientAttrib();
    glPopAttrib();
    Math::seedRandom(random);
}

void Player::handleKeyUp(int key) {
    if (key == 27) requestClose();
}

void Player::handleResize(int width, int height) { glViewport(0, 0, width, height); }

double Player::getFrameTime() { return warmUpFrameTime_ >= 0 ? warmUpFrameTime_ : Rend::ApplicationAdapter::getFrameTime(); }

bool plainContainerPresent() {
    // A folder (or a device) of that name is not a container: the
    // compressed one is tried instead.
    struct stat st {};
    if (stat("demo.kxc", &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream probe("demo.kxc", std::ios::in | std::ios::binary);
    return probe.is_open();
}

int ReadProgress::edgeColumn(float fraction) {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    // The window column left of which pixel centres lie inside the strip:
    // frames with the same one look the same.
    const double x = vp[0] + static_cast<double>(vp[2]) * (608.0 * fraction) / 640.0;
    return static_cast<int>(std::ceil(x - 0.5));
}

void ReadProgress::update(float fraction) {
    const int edge = edgeColumn(fraction);
    // A viewer sees no more than the display's rate: a moved edge waits for
    // the next sixtieth of a second too.
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && (edge == drawnEdge_ || now - drawnAt_ < std::chrono::milliseconds(16))) {
        pending_ = true;
        pendingFraction_ = fraction;
        return;
    }
    draw(fraction);
    drawn_ = true;
    drawnEdge_ = edge;
    drawnAt_ = now;
    pending_ = false;
}

void ReadProgress::finish() {
    if (!pending_) return;
    draw(pendingFraction_);
    drawnEdge_ = edgeColumn(pendingFraction_);
    pending_ = false;
}

void ReadProgress::draw(float fraction) {
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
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

    // The right edge is 608 x fraction: below 32/608 the strip reaches left of x = 32.
    glBegin(GL_QUAD_STRIP);
    glColor3f(1, 1, 1);
    glVertex2f(32, 232);
    glVertex2f(32, 248);
    glVertex2f(608 * fraction, 232);
    glVertex2f(608 * fraction, 248);
    glEnd();

    glBegin(GL_LINE_LOOP);
    glColor3f(1, 1, 1);
    glVertex2f(30, 230);
    glVertex2f(610, 230);
    glVertex2f(610, 250);
    glVertex2f(30, 250);
    glEnd();

    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glFlush();
    if (Rend::Renderer* r = Rend::Renderer::current()) r->swapBuffers();
}

bool runGuarded(const std::function<void()>& body, std::string& caption, std::string& text) {
    try {
        body();
        return true;
    } catch (const std::bad_alloc& e) {
        caption = "std::bad_alloc";
        text = Core::memoryText(e, "The demo is too large for memory");
    } catch (const std::bad_cast& e) {
        caption = "std::bad_cast";
        text = e.what();
    } catch (const std::bad_exception& e) {
        caption = "std::bad_exception";
        text = e.what();
    } catch (const std::bad_typeid& e) {
        caption = "std::bad_typeid";
        text = e.what();
    } catch (const std::ios_base::failure& e) {
        caption = "std::ios_base::failure";
        text = e.what();
    } catch (const std::domain_error& e) {
        caption = "std::domain_error";
        text = e.what();
    } catch (const std::invalid_argument& e) {
        caption = "std::invalid_argument";
        text = e.what();
    } catch (const std::length_error& e) {
        caption = "std::length_error";
        text = e.what();
    } catch (const std::out_of_range& e) {
        caption = "std::out_of_range";
        text = e.what();
    } catch (const std::logic_error& e) {
        caption = "std::logic_error";
        text = e.what();
    } catch (const std::overflow_error& e) {
        caption = "std::overflow_error";
        text = e.what();
    } catch (const std::range_error& e) {
        caption = "std::range_error";
        text = e.what();
    } catch (const std::underflow_error& e) {
        caption = "std::underflow_error";
        text = e.what();
    } catch (const std::runtime_error& e) {
        caption = "std::runtime_error";
        text = e.what();
    } catch (const std::exception& e) {
        caption = "std::exception";
        text = e.what();
    } catch (...) {
        caption = "FATAL";
        text = "UNKNOWN EXCEPTION";
    }
    return false;
}
