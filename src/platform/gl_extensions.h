#pragma once
// One table that answers "is this extension available" for every extension
// path of the renderer: the OpenGL loader's flags, plus the window-system
// extensions that the pbuffer paths need.

#include <string>

namespace Platform {

enum class Extension {
    ARB_multitexture,
    ARB_shader_objects,
    ARB_vertex_shader,
    ARB_fragment_shader,
    ARB_point_sprite,
    EXT_blend_minmax,
    EXT_blend_func_separate,
    EXT_blend_color,
    EXT_blend_subtract,
    ARB_texture_env_combine,
    ARB_texture_cube_map,
    EXT_texture_cube_map,
    ARB_texture_border_clamp,
    EXT_texture_edge_clamp,
    SGIS_texture_edge_clamp,
    ATI_texture_mirror_once,
    EXT_texture3D,
    SGIS_generate_mipmap,
    EXT_texture_filter_anisotropic,
    ARB_fragment_program,
    ARB_vertex_program,
    ARB_vertex_buffer_object,
    WGL_ARB_render_texture,
    WGL_ARB_pbuffer,
    WGL_ARB_make_current_read,
    Count
};

// The extension's name as OpenGL (or the window system) spells it.
const char* extensionName(Extension e);

// Available now: the loader's flag (or the window-system answer), unless the
// entry has been switched off.
bool hasExtension(Extension e);
// The same by name; names outside the table answer false.
bool hasExtension(const std::string& name);

// Switches a single entry off (or back on), so the fallback paths can be
// reached on a driver that has everything.
void setExtensionDisabled(Extension e, bool disabled);
void clearDisabledExtensions();

// Recorded by the window layer once a GLX connection is open.
void setGLXVersion(int major, int minor);
// Recorded by the pbuffer layer once render-to-texture is in place.
void setRenderTextureAvailable(bool available);

} // namespace Platform
