#pragma once

namespace Rend {

// Registers the renderer's persistent classes with the object factory.
void registerCreators();

} // namespace Rend
