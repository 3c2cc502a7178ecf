/*
 * Keeps the one installed watcher in a file-level pointer that DrawingWatch sets and clears; the
 * bind and note calls forward to it only while one is installed.
 */
#include "render/DrawingWatcher.h"

#include <GL/glew.h>

#include <stdexcept>

namespace Rend {

namespace {
DrawingWatcher* g_watcher = nullptr;
} // namespace

DrawingWatch::DrawingWatch(DrawingWatcher& watcher) : watcher_(&watcher) {
    if (g_watcher) throw std::logic_error("drawing is watched already");
    g_watcher = watcher_;
}

DrawingWatch::~DrawingWatch() {
    // Clears the pointer only when it still holds this watch's watcher.
    if (g_watcher == watcher_) g_watcher = nullptr;
}

void bindTextureForDrawing(unsigned target, uint32_t name) {
    glBindTexture(target, name);
    if (g_watcher) g_watcher->textureBound(target, name);
}

void noteTextureMade(unsigned target, uint32_t name) {
    if (g_watcher) g_watcher->textureMade(target, name);
}

void noteProgramBound(GLSLProgram& program) {
    if (g_watcher) g_watcher->programBound(program);
}

} // namespace Rend
