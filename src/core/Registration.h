#pragma once

namespace Core {

// Registers the core runtime's persistent classes with the object factory.
void registerCreators();

} // namespace Core
