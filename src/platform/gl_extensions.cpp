/*
 * Answers whether each renderer extension is available, from one fixed list. Most answers are
 * GLEW's own flags, read at the time of the call. The three window-system entries come from values
 * that other layers record through setGLXVersion and setRenderTextureAvailable. A per-entry switch
 * in gDisabled can force any entry to answer false. All of this state lives in file-scope globals
 * that every function here reads or writes directly.
 */
#include "platform/gl_extensions.h"

#include <GL/glew.h>

#include <cstring>

namespace Platform {

namespace {

// Indexed by the Extension value, so each name must sit at the same position as its enum entry.
const char* const kNames[] = {
    "GL_ARB_multitexture",
    "GL_ARB_shader_objects",
    "GL_ARB_vertex_shader",
    "GL_ARB_fragment_shader",
    "GL_ARB_point_sprite",
    "GL_EXT_blend_minmax",
    "GL_EXT_blend_func_separate",
    "GL_EXT_blend_color",
    "GL_EXT_blend_subtract",
    "GL_ARB_texture_env_combine",
    "GL_ARB_texture_cube_map",
    "GL_EXT_texture_cube_map",
    "GL_ARB_texture_border_clamp",
    "GL_EXT_texture_edge_clamp",
    "GL_SGIS_texture_edge_clamp",
    "GL_ATI_texture_mirror_once",
    "GL_EXT_texture3D",
    "GL_SGIS_generate_mipmap",
    "GL_EXT_texture_filter_anisotropic",
    "GL_ARB_fragment_program",
    "GL_ARB_vertex_program",
    "GL_ARB_vertex_buffer_object",
    "WGL_ARB_render_texture",
    "WGL_ARB_pbuffer",
    "WGL_ARB_make_current_read",
};
// This check catches an enum entry added without a name. It does not catch two entries that swap
// places.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Extension::Count),
              "one name per extension");

constexpr int kCount = static_cast<int>(Extension::Count);
// Zero-initialised, so every entry starts switched on.
bool gDisabled[kCount] = {};
// Both stay 0 until setGLXVersion is called, so the pbuffer entries answer false before that.
int gGlxMajor = 0, gGlxMinor = 0;
bool gRenderTexture = false;

// Reads the driver's answer, ignoring gDisabled. For example, GLX 1.2 answers false for the
// pbuffer entries, while 1.3 or 2.0 answers true.
bool loaderFlag(Extension e) {
    switch (e) {
    case Extension::ARB_multitexture: return GLEW_ARB_multitexture;
    case Extension::ARB_shader_objects: return GLEW_ARB_shader_objects;
    case Extension::ARB_vertex_shader: return GLEW_ARB_vertex_shader;
    case Extension::ARB_fragment_shader: return GLEW_ARB_fragment_shader;
    case Extension::ARB_point_sprite: return GLEW_ARB_point_sprite;
    case Extension::EXT_blend_minmax: return GLEW_EXT_blend_minmax;
    case Extension::EXT_blend_func_separate: return GLEW_EXT_blend_func_separate;
    case Extension::EXT_blend_color: return GLEW_EXT_blend_color;
    case Extension::EXT_blend_subtract: return GLEW_EXT_blend_subtract;
    case Extension::ARB_texture_env_combine: return GLEW_ARB_texture_env_combine;
    case Extension::ARB_texture_cube_map: return GLEW_ARB_texture_cube_map;
    case Extension::EXT_texture_cube_map: return GLEW_EXT_texture_cube_map;
    case Extension::ARB_texture_border_clamp: return GLEW_ARB_texture_border_clamp;
    case Extension::EXT_texture_edge_clamp: return GLEW_EXT_texture_edge_clamp;
    case Extension::SGIS_texture_edge_clamp: return GLEW_SGIS_texture_edge_clamp;
    case Extension::ATI_texture_mirror_once: return GLEW_ATI_texture_mirror_once;
    case Extension::EXT_texture3D: return GLEW_EXT_texture3D;
    case Extension::SGIS_generate_mipmap: return GLEW_SGIS_generate_mipmap;
    case Extension::EXT_texture_filter_anisotropic: return GLEW_EXT_texture_filter_anisotropic;
    case Extension::ARB_fragment_program: return GLEW_ARB_fragment_program;
    case Extension::ARB_vertex_program: return GLEW_ARB_vertex_program;
    case Extension::ARB_vertex_buffer_object: return GLEW_ARB_vertex_buffer_object;
    case Extension::WGL_ARB_render_texture: return gRenderTexture;
    case Extension::WGL_ARB_pbuffer:
    case Extension::WGL_ARB_make_current_read:
        return gGlxMajor > 1 || (gGlxMajor == 1 && gGlxMinor >= 3);
    // Count is not a real extension and falls through to false, as does any out-of-range value.
    case Extension::Count: break;
    }
    return false;
}

} // namespace

const char* extensionName(Extension e) {
    int i = static_cast<int>(e);
    // Values outside the table, Count included, get an empty name instead of reading past kNames.
    return i >= 0 && i < kCount ? kNames[i] : "";
}

bool hasExtension(Extension e) {
    int i = static_cast<int>(e);
    // The disabled switch is checked before the loader, so a switched-off entry answers false even
    // on a driver that has it.
    if (i < 0 || i >= kCount || gDisabled[i]) return false;
    return loaderFlag(e);
}

// A linear, case-sensitive exact match. For example, "GL_EXT_texture3D" resolves to entry 16 and
// then takes the same disabled check as the enum form.
bool hasExtension(const std::string& name) {
    for (int i = 0; i < kCount; ++i)
        if (name == kNames[i]) return hasExtension(static_cast<Extension>(i));
    return false;
}

void setExtensionDisabled(Extension e, bool disabled) {
    int i = static_cast<int>(e);
    // Out-of-range values are ignored.
    if (i >= 0 && i < kCount) gDisabled[i] = disabled;
}

void clearDisabledExtensions() {
    // Switches every entry back on.
    for (bool& d : gDisabled) d = false;
}

// The values are stored unchecked; a major version below 1 makes the pbuffer entries answer false.
void setGLXVersion(int major, int minor) {
    gGlxMajor = major;
    gGlxMinor = minor;
}

// Only WGL_ARB_render_texture reads this value.
void setRenderTextureAvailable(bool available) { gRenderTexture = available; }

} // namespace Platform
