#pragma once
// What the picture effects (diffusion, creation, blocks, distort, explosions)
// share around their drawing: the unit-square projection, the picture's
// texture set-up on unit 0 and the look-up of a texture by name.

#include <GL/glew.h>

#include <string>

#include "core/Countable.h"
#include "effects/Effect.h"

namespace Rend {
class Renderer;
class Texture;
} // namespace Rend

namespace EFX {

// Enable bits pushed; lighting, depth test (and, when asked, culling) off;
// depth writes off; projection pushed and set to glOrtho(0, 1, 1, 0, zNear,
// zFar) (x from 0 at the left to 1 at the right, y from 0 at the top to 1 at
// the bottom); modelview pushed and set to identity.
void beginUnitSquare(double zNear, double zFar, bool noCulling);
// Both matrices popped, depth writes back on, enable bits popped.
void endUnitSquare();

// Binds the texture on unit 0 (through the given renderer, or the current one
// when none is given), sets both wrap modes of GL_TEXTURE_2D to `wrap`, the
// environment to GL_MODULATE and switches the four texture-coordinate
// generators off.
void bindPicture(Rend::Renderer* renderer, const Core::Ref<Rend::Texture>& texture, int wrap);
void unbindPicture(Rend::Renderer* renderer, const Core::Ref<Rend::Texture>& texture);

// The whole pass of an effect drawing its picture through a grid in the unit
// square (depth -1 to 1): the texture bound with the wrap mode, then, in the
// effect's draw mode, the colour and `grid()`.
template <class Grid>
void drawPictureGrid(Effect& effect, Rend::Renderer* renderer, const Core::Ref<Rend::Texture>& texture, int wrap,
                     bool noCulling, const Math::Vector4& colour, Grid&& grid) {
    beginUnitSquare(-1.0, 1.0, noCulling);
    bindPicture(renderer, texture, wrap);
    effect.drawWithMode([&] {
        glColor4fv(&colour.x);
        grid();
    });
    unbindPicture(renderer, texture);
    endUnitSquare();
}

// The first registered texture that answers to the name; `held` stays as it
// was when none does.
void findPicture(const std::string& name, Core::Ref<Rend::Texture>& held);

// Advice for a large array about to be filled for the first time (particle
// lists of tens of megabytes, most of whose cost is faulting fresh memory in
// page by page): huge pages for the whole 2 MiB blocks inside it. Nothing
// changes when the system refuses.
void adviseHugePages(void* data, size_t bytes);

// A line width for glLineWidth, which refuses widths of 0 or less (and NaN):
// those draw at width 1.
float usableLineWidth(float w);

} // namespace EFX
