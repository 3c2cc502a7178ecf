/*
 * Answers true when glXGetCurrentContext reports a context for this thread.
 */
#include "platform/gl_context.h"

#include <GL/glx.h>

namespace Platform {

bool hasCurrentContext() { return glXGetCurrentContext() != nullptr; }

} // namespace Platform
