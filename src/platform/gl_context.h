#pragma once
// Whether this thread has an OpenGL context to draw with. Code that may run
// without a window (the container tool, the fuzz targets) asks before any GL
// call.

namespace Platform {

bool hasCurrentContext();

} // namespace Platform
