#pragma once

namespace SG {

// Registers the scene graph's persistent classes with the object factory.
void registerCreators();

} // namespace SG
