/*
 * Turns every pixel of a picture into a textured quad that faces the viewer and flies outward as
 * the Explode variable grows. init builds one particle per pixel with its rest position, colour
 * and flight direction. render reads the variables for the current time and hands them to
 * drawParticles, which moves each particle along its direction and draws all quads in one
 * immediate-mode batch. Changing a variable flagged for re-initialisation makes the owner run
 * cleanup and init again, which rebuilds the particles.
 */
#include "effects/BitmapExplosionEffect.h"

#include <GL/glew.h>

#include "effects/PicturePass.h"
#include "render/Texture.h"
#include "render/TextureKinds.h"
#include "render/img/Image.h"

namespace EFX {

// The fourteen floats are the rest position, colour, direction, size and current position; adding
// a member breaks this check.
static_assert(sizeof(BitmapExplosionEffect::Particle) == 14 * sizeof(float), "a particle is fourteen floats");

BitmapExplosionEffect::BitmapExplosionEffect() {
    useDrawMode();
    // After the name and description come the declaration flags and then the default values, one
    // per component.
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::StringVariable>("Particle", "texture", kStatic | kReinit);
    declare<Core::Vector2Variable>("Position", "position", 0, 0.5f, 0.5f);
    declare<Core::Vector4Variable>("Color", "RGBA color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::FloatVariable>("Width", "width", kStatic | kReinit, 1.0f);
    declare<Core::FloatVariable>("Height", "height", kStatic | kReinit, 1.0f);
    declare<Core::FloatVariable>("Angle", "angle", 0, 0.0f);
    declare<Core::FloatVariable>("Scale", "scale", kReinit, 1.0f);
    declare<Core::FloatVariable>("Explode", "explode state", 0, 0.0f);
}

BitmapExplosionEffect::~BitmapExplosionEffect() = default;

// Swapping with an empty vector also releases the storage, which clear alone would keep.
void BitmapExplosionEffect::cleanup() { std::vector<Particle>().swap(particles_); }

void BitmapExplosionEffect::init() {
    findPicture(evalString("Texture", 0.0f), texture_);
    findPicture(evalString("Particle", 0.0f), particleTexture_);
    initDrawMode();
    // The particles of an earlier init go. Their storage stays when this
    // picture needs exactly as many (the track runs init twice): the second
    // build then writes into memory already faulted in, not into fresh pages.
    particles_.clear();
    auto* picture = dynamic_cast<Rend::TextureImage*>(texture_.get());
    auto* image = picture ? dynamic_cast<const Img::Image2D*>(picture->getImage().get()) : nullptr;
    const int w = image ? image->getWidth() : 0, h = image ? image->getHeight() : 0;
    // A missing or non-2D image, or one larger than kMaxPixels, leaves no particles, so render
    // draws nothing.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxPixels) {
        cleanup();
        return;
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Storage is rebuilt only when the count changes. cleanup frees the old block first, so
    // reserve gets a fresh one of the new size.
    if (particles_.capacity() != count) {
        cleanup();
        particles_.reserve(count);
        adviseHugePages(particles_.data(), particles_.capacity() * sizeof(Particle));
    }
    constexpr float kByte = 0.003921569f;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // The packed value is read as red, green, blue, alpha whatever
            // the image's format.
            const uint32_t m = image->getPixel(j, i);
            Particle p{};
            // Positions span [-0.5, 0.5), centred on the picture: for w = 4 the columns sit at
            // -0.5, -0.25, 0 and 0.25.
            p.x = static_cast<float>(j) / static_cast<float>(w) - 0.5f;
            p.y = static_cast<float>(i) / static_cast<float>(h) - 0.5f;
            p.z = -5.0f;
            // kByte is 1/255, so each 0..255 channel maps to 0..1.
            p.r = static_cast<float>(m >> 24) * kByte;
            p.g = static_cast<float>((m >> 16) & 255) * kByte;
            p.b = static_cast<float>((m >> 8) & 255) * kByte;
            p.a = static_cast<float>(m & 255) * kByte;
            const float r1 = Math::unitRandom() * 2.0f - 1.0f;
            const float r2 = Math::unitRandom() * 2.0f - 1.0f;
            Math::Vector3 n(p.x, p.y, p.z);
            Math::normalize(n);
            // The direction points from the origin through the particle, plus 0.3 times the
            // Math::unitRandom terms in x and y only. Every particle sits at z = -5, so the
            // direction mostly points further into the screen.
            p.dx = n.x + 0.3f * r1;
            p.dy = n.y + 0.3f * r2;
            p.dz = n.z;
            // Particle size depends only on picture width, so wider pictures give smaller sprites.
            p.size = 2.0f / static_cast<float>(w);
            particles_.push_back(p);
        }
}

void BitmapExplosionEffect::drawParticles(float sx, float sy, float explode, const Math::Vector4& colour) {
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    // The first two rows of the modelview matrix give the view's right and up directions, so each
    // quad is built facing the viewer.
    const Math::Vector3 right(mv[0], mv[4], mv[8]), up(mv[1], mv[5], mv[9]);
    const Math::Vector3 corners[4] = {up - right, (right * -1.0f) - up, right - up, right + up};
    static const GLfloat kTex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    glBegin(GL_QUADS);
    for (Particle& p : particles_) {
        // The current position is stored back into the particle. At explode 0 it is the rest
        // position scaled by width and height.
        p.cx = sx * p.x + explode * p.dx;
        p.cy = sy * p.y + explode * p.dy;
        p.cz = p.z + explode * p.dz;
        // The Color variable tints each particle's own pixel colour, channel by channel.
        const GLfloat tint[4] = {p.r * colour.x, p.g * colour.y, p.b * colour.z, p.a * colour.w};
        glColor4fv(tint);
        const Math::Vector3 at(p.cx, p.cy, p.cz);
        for (int c = 0; c < 4; ++c) {
            // The four corners follow the order of kTex, so each quad shows the whole particle
            // texture.
            const Math::Vector3 v = at + corners[c] * p.size;
            glTexCoord2fv(kTex[c]);
            glVertex3fv(&v.x);
        }
    }
    glEnd();
}

void BitmapExplosionEffect::render(Rend::Renderer* renderer, float t) {
    if (!texture_ || !particleTexture_ || particles_.empty()) return;
    const Math::Vector4 colour = evalVector4("Color", t);
    // A fully transparent colour or a non-positive scale draws nothing and skips every GL state
    // change.
    if (colour.w <= 0.0f) return;
    const float scale = evalFloat("Scale", t);
    if (scale <= 0.0f) return;
    const Math::Vector2 position = evalVector2("Position", t);
    const float w = evalFloat("Width", t), h = evalFloat("Height", t);
    const float angle = evalFloat("Angle", t), explode = evalFloat("Explode", t);
    // The sprites wind clockwise on the screen (y runs downwards): culling is
    // switched off with the other enable bits, or the default back-face
    // culling would drop them all.
    beginUnitSquare(1.0, 10.0, true);
    glTranslatef(position.x, position.y, 0.0f);
    glTranslatef(0.0f, 0.0f, -5.0f);
    // glRotatef takes the angle in degrees and turns about the z axis.
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, 0.0f, 5.0f);
    bindPicture(renderer, particleTexture_, GL_CLAMP);
    // Scale multiplies width and height, which set how far apart the rest positions sit.
    const float sx = w * scale, sy = h * scale;
    drawWithMode([&] { drawParticles(sx, sy, explode, colour); });
    // The texture is unbound before endUnitSquare, undoing the setup in reverse order.
    unbindPicture(renderer, particleTexture_);
    endUnitSquare();
}

} // namespace EFX
