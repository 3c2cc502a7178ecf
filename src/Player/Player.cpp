/*
 * Runs the demo player: start-up, the per-frame update and draw, teardown, the loading bar and a
 * few free helpers. init() registers creators and singletons, checks GL extensions, reads the
 * container behind a ReadProgress bar, loads music entries, re-initialises "track.efx", optionally
 * warms it up, then starts the music at the track's start. Each frame, update() and render() both
 * take the music position as track time. shutdown() sets shutDown_ so the rest of that loop
 * iteration touches nothing freed. ReadProgress skips redraws that would look identical, and
 * finish() presents the last skipped position.
 */
#include "Player/Player.h"

#include <GL/glew.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <fstream>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Message.h"
#include "core/Music.h"
#include "core/Perlin.h"
#include "core/Registration.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "platform/gl_extensions.h"
#include "core/Registry.h"
#include "render/Font.h"
#include "render/PBufferWIN32.h"
#include "render/Registration.h"
#include "render/RendResource.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/img/ImageManager.h"
#include "scene/Mesh.h"
#include "scene/Registration.h"
#include "scene/Scene.h"

namespace {

// Every entry must be reported present, or start-up stops; both edge-clamp variants are required,
// not either one.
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

// Throws at the first missing extension, with one message that does not name which one.
void checkRequiredExtensions() {
    for (Platform::Extension e : kRequired)
        if (!Platform::hasExtension(e)) throw std::runtime_error("You are missing some OpenGL extensions this demo needs");
}

// Null entries are skipped; the match is a substring anywhere in the name, so "a.mp3.bak" also
// loads.
void findMusic(const Core::Ref<Core::Resource>& entry) {
    if (!entry) return;
    const std::string& name = entry->getName();
    if (name.find(".mp3") != std::string::npos || name.find(".ogg") != std::string::npos) Music::loadFromResource(entry);
}

// The settings are handed to the adapter here, before init() runs.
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

    // With clockSeed, the seed is std::clock(), the processor time used so far, so it varies per
    // run; otherwise options_.seed makes runs repeatable. Perlin noise is always seeded with 0.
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
    // Runs before the container is opened, so a missing extension throws before any reading.
    checkRequiredExtensions();

    Core::Ref<Core::KXCFormat> kxc(new Core::KXCFormat);
    // The warm-up takes its budget at most: reading leaves it that share of the bar.
    ReadProgress* bar = new ReadProgress(options_.warmUp ? options_.warmUpSeconds : 0.0);  // owned by the container
    kxc->setProgressCallbacks(bar, nullptr);
    Core::Ref<Core::ResourceReader> reader(new Core::ResourceReaderKXC(kxc));
    {
        // The pbuffers the read could not make are told in one line, also
        // when the read fails.
        struct RefusedPBuffers {
            // A destructor runs on both normal exit and an exception from open(), so the report is
            // printed exactly once either way.
            ~RefusedPBuffers() { Rend::PBufferWIN32::reportRefused(); }
        } report;
        // Order: the explicit path, else "demo.kxc" if it is a readable regular file, else
        // "demo.kxz".
        reader->open(!options_.container.empty() ? options_.container
                     : plainContainerPresent()   ? std::string("demo.kxc")
                                                 : std::string("demo.kxz"));
    }
    // Draws the position moveTo() deferred, if any, so the bar shows where reading ended.
    bar->finish();
    if (options_.music)
        for (const Core::KXCFormat::Entry& e : kxc->getEntries()) findMusic(e.resource);

    // Null when the entry is absent or is not a TrackResource; then track_ stays empty and no
    // warm-up runs.
    Core::Ref<EFX::TrackResource> trackResource = Core::dynamicRef<EFX::TrackResource>(reader->find("track.efx"));
    if (trackResource) {
        track_ = trackResource->getTrack();
        // The bar that goes on to the warm-up's end goes on moving meanwhile.
        if (track_) initialiseAgain(*track_, options_.warmUp ? bar : nullptr);
    }
    // A warm-up needs a track; without one the bar jumps straight to its end.
    if (track_ && options_.warmUp) {
        warmUp(*trackResource, *bar);
    } else if (options_.warmUp) {
        // Nothing to warm: the bar's share for it is done at once.
        bar->moveTo(1.0f);
        bar->finish();
    }
    if (!options_.music) return;
    Music::play();
    // Seeking to the track's start makes music time equal track time, since update() and render()
    // read Music::getPosition().
    if (track_) Music::seek(track_->getInterval().getStart());
}

void Player::shutdown() {
    // Set first, so update() and render() return at once for the rest of the closing iteration.
    shutDown_ = true;
    if (options_.music) Music::shutdown();
    // Destroys the singletons in the reverse of the order init() created them.
    Core::Registry<Rend::Shader>::destroy();
    Core::Registry<Rend::Texture>::destroy();
    Core::Registry<Rend::Font>::destroy();
    Img::ImageManager::destroy();
    Math::Perlin::destroy();
    Core::CreatorRegistry::destroy();
}

// The time argument is unused: track time comes from the music position.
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

// Every frame starts from cleared buffers, identity matrices and reset states, so no node inherits
// the previous frame's state.
void Player::drawTrackFrame(EFX::Track* track, float t, const std::function<void()>& afterEach) {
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
    if (track) track->renderTree(this, t, afterEach);
    // Restores depth writes after the track, because a masked depth buffer would not be cleared by
    // the next frame's clear.
    glDepthMask(GL_TRUE);
    resetStatistics();
}

void Player::warmUp(const EFX::TrackResource& resource, ReadProgress& bar) {
    // The run loop reads the lights and texture units after start-up; the
    // copy draws with them as the track will.
    queryLimits();
    // The warm-up's progress 0..1 maps onto [from, 1]: e.g. from 0.75 and half done gives 0.875.
    const float from = bar.lastFraction();
    WarmUpSettings settings;
    settings.budgetSeconds = options_.warmUpSeconds;
    settings.bar = &bar.rhythm();
    // The copy's particle systems emit and move as over a tenth of a second
    // each frame, so that their drawing is built too.
    warmUpFrameTime_ = 0.1;
    warmUpReport_ = runWarmUp(
        *this, resource,
        [this](EFX::Track& copy, float t, const std::function<void()>& between) {
            copy.updateTree(t);
            drawTrackFrame(&copy, t, between);
        },
        [&bar, from](float done) { bar.moveTo(from + (1.0f - from) * done); }, settings);
    warmUpFrameTime_ = -1;
    // Reaches the end even when the warm-up was cut short.
    bar.moveTo(1.0f);
    bar.finish();
}

void Player::handleKeyUp(int key) {
    // Key code 27 (Escape) closes the window.
    if (key == 27) requestClose();
}

void Player::handleResize(int width, int height) { glViewport(0, 0, width, height); }

// A non-negative warmUpFrameTime_ marks the warm-up in progress.
double Player::getFrameTime() { return warmUpFrameTime_ >= 0 ? warmUpFrameTime_ : Rend::ApplicationAdapter::getFrameTime(); }

// With a bar, the rhythm is asked only every 64th node to keep clock reads rare. update(1.0f) then
// yields T / (T + later), which keeps growing: with later 1, T from 3 to 3.5 moves the bar from
// 0.75 to about 0.778.
void initialiseAgain(EFX::Track& track, ReadProgress* bar) {
    if (!bar) {
        track.initTree();
        return;
    }
    size_t nodes = 0;
    track.initTree([&nodes, bar] {
        if (++nodes % 64 == 0 && bar->rhythm().due()) bar->update(1.0f);
    });
}

bool plainContainerPresent() {
    // A folder (or a device) of that name is not a container: the
    // compressed one is tried instead.
    struct stat st {};
    // stat() failing or a non-regular file both count as absent; the open checks that the file is
    // readable.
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

ReadProgress::ReadProgress(double laterSeconds)
    : laterSeconds_(laterSeconds > 0 ? laterSeconds : 0.0), begun_(BarRhythm::now()) {}

void ReadProgress::update(float fraction) {
    double position = fraction;
    if (laterSeconds_ > 0) {
        const double T = BarRhythm::now() - begun_;
        const double f = fraction;
        // A zero fraction or zero elapsed time gives 0 rather than dividing by zero.
        position = f > 0 && T > 0 ? f * T / (T + f * laterSeconds_) : 0.0;
    }
    // The max with the last position keeps the bar from ever moving back.
    moveTo(std::max(static_cast<float>(position), lastFraction()));
}

void ReadProgress::moveTo(float fraction) {
    const int edge = edgeColumn(fraction);
    // A viewer sees no more than the display's rate: a moved edge waits for
    // the rhythm's shortest period too.
    if (drawn_ && (edge == drawnEdge_ || !rhythm_.due(BarRhythm::kShortest))) {
        pending_ = true;
        pendingFraction_ = fraction;
        return;
    }
    draw(fraction);
    drawn_ = true;
    drawnEdge_ = edge;
    drawnFraction_ = fraction;
    pending_ = false;
}

void ReadProgress::finish() {
    // pending_ is set only after a draw, so drawn_ is already true here.
    if (!pending_) return;
    draw(pendingFraction_);
    drawnEdge_ = edgeColumn(pendingFraction_);
    drawnFraction_ = pendingFraction_;
    pending_ = false;
}

void ReadProgress::draw(float fraction) {
    glClearColor(1, 0, 0, 1);
    // Clears the whole window, then covers the 640x480 ortho space in black.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // GL_ENABLE_BIT brings back lighting, culling and depth test; the depth mask is not part of
    // it, so it is reset by hand below.
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // A fixed 640x480 space whatever the window size; edgeColumn() repeats this mapping to predict
    // the pixel edge.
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

    // An outline two units outside the strip's full extent of 32..608 by 232..248.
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
    // Swaps only when a renderer is current; either way the rhythm records that a frame was drawn.
    if (Rend::Renderer* r = Rend::Renderer::current()) r->swapBuffers();
    rhythm_.drawn();
}

// Derived exceptions are caught before their bases (for example out_of_range before logic_error,
// ios_base::failure before runtime_error), so each gets its own caption. Anything else becomes
// "FATAL".
bool runGuarded(const std::function<void()>& body, std::string& caption, std::string& text) {
    try {
        body();
        return true;
    } catch (const std::bad_alloc& e) {
        caption = "std::bad_alloc";
        // For bad_alloc, the text comes from Core::memoryText, given a fallback sentence.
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
