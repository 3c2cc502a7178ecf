// The point-light flare sprite.

#include "render/Renderer.h"

namespace Rend {

// The sprite arrives with the mesh drawing entry points; until then a point
// light draws nothing.
void Renderer::drawPointLight(SG::PointLight* light) { (void)light; }

} // namespace Rend
