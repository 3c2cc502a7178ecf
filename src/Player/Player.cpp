#include "Player/Player.h"

#include <GL/glew.h>

#include <ctime>
#include <exception>
#include <fstream>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Music.h"
#include "core/Perlin.h"
#include "core/Registration.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "platform/gl_extensions.h"
#include "core/Registry.h"
#include "render/Registration.h"
#include "render/RendResource.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/img/ImageManager.h"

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
    EFX::registerCreators();
    Rend::registerCreators();

    Math::seedRandom(options_.clockSeed ? static_cast<uint32_t>(std::clock()) : options_.seed);
    Math::Perlin::instance().init(0);

    Img::ImageManager::instance();
    Core::Registry<Rend::Texture>::instance();
    Rend::setUnpackAlignment();
    Core::Registry<Rend::Shader>::instance();

    if (options_.music) Music::init();
    setClearColor(0, 0, 0, 1);
    checkRequiredExtensions();

    Core::Ref<Core::KXCFormat> kxc(new Core::KXCFormat);
    kxc->setProgressCallbacks(new ReadProgress, nullptr);
    Core::Ref<Core::ResourceReader> reader(new Core::ResourceReaderKXC(kxc));
    if (!options_.container.empty()) {
        reader->open(options_.container);
    } else {
        std::ifstream probe("demo.kxc", std::ios::in | std::ios::binary);
        if (!probe.is_open()) {
            reader->open("demo.kxz");
        } else {
            probe.close();
            reader->open("demo.kxc");
        }
    }
    if (options_.music)
        for (const Core::KXCFormat::Entry& e : kxc->getEntries()) findMusic(e.resource);

    Core::Ref<EFX::TrackResource> trackResource = Core::dynamicRef<EFX::TrackResource>(reader->find("track.efx"));
    if (trackResource) {
        track_ = trackResource->getTrack();
        if (track_) track_->initTree();
    }
    if (!options_.music) return;
    Music::play();
    if (track_) Music::seek(track_->getInterval().getStart());
}

void Player::shutdown() {
    shutDown_ = true;
    if (options_.music) Music::shutdown();
    Core::Registry<Rend::Shader>::destroy();
    Core::Registry<Rend::Texture>::destroy();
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

void Player::drawFrame(float t) {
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
    if (track_) track_->renderTree(this, t);
    glDepthMask(GL_TRUE);
    resetStatistics();
}

void Player::handleKeyUp(int key) {
    if (key == 27) requestClose();
}

void Player::handleResize(int width, int height) { glViewport(0, 0, width, height); }

void ReadProgress::update(float fraction) {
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
        text = e.what();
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
