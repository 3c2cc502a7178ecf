// The renderer's apply operation of each render-state kind, and the texture
// environment of the active texture unit.

#include <GL/glew.h>

#include "platform/gl_extensions.h"
#include "render/Renderer.h"
#include "render/StateTables.h"

namespace Rend {

using Platform::Extension;
using Platform::hasExtension;
using Tables::at;

// Kinds outside [0, StateKindCount) give null, so applyDefaultState() passes null on to
// applyState() for them.
State* Renderer::getDefaultState(int kind) const {
    return kind >= 0 && kind < StateKindCount ? defaults_[kind].get() : nullptr;
}

// Shader::restore() reaches the apply methods through applyDefaultState() and this dispatch. Most
// of them ignore null, but applyCullState() resets culling on null, so a mismatched cull state
// undoes culling rather than being skipped.
void Renderer::applyState(int kind, State* st) {
    // A state whose class does not match its kind number counts as null.
    switch (kind) {
    case AlphaKind: applyAlphaState(dynamic_cast<AlphaState*>(st)); break;
    case BlendKind: applyBlendState(dynamic_cast<BlendState*>(st)); break;
    case CullKind: applyCullState(dynamic_cast<CullState*>(st)); break;
    case DitherKind: applyDitherState(dynamic_cast<DitherState*>(st)); break;
    case FogKind: applyFogState(dynamic_cast<FogState*>(st)); break;
    case LogicOpKind: applyLogicOpState(dynamic_cast<LogicOpState*>(st)); break;
    case MaterialKind: applyMaterialState(dynamic_cast<MaterialState*>(st)); break;
    case PolygonKind: applyPolygonState(dynamic_cast<PolygonState*>(st)); break;
    case StencilKind: applyStencilState(dynamic_cast<StencilState*>(st)); break;
    case TextureKind: applyTextureState(dynamic_cast<TextureState*>(st)); break;
    case ZBufferKind: applyZBufferState(dynamic_cast<ZBufferState*>(st)); break;
    case ProgramKind: applyProgramState(dynamic_cast<ProgramState*>(st)); break;
    default: break;
    }
}

// Shader::restore() calls this for every non-texture kind in a shader, putting the renderer's
// default back after a draw.
void Renderer::applyDefaultState(int kind) { applyState(kind, getDefaultState(kind)); }

void Renderer::applyAlphaState(AlphaState* s) {
    // When stateOn() is false for a kind, its GL state is left exactly as it was, not reset.
    if (!stateOn(AlphaKind) || !s) return;
    if (s->isEnabled()) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(at(Tables::alphaCompare, s->function), s->reference);
    } else {
        glDisable(GL_ALPHA_TEST);
        // Besides disabling the test, this puts the comparison back to GL's initial always-pass
        // with reference 0.
        glAlphaFunc(GL_ALWAYS, 0);
    }
}

void Renderer::applyBlendState(BlendState* s) {
    if (!stateOn(BlendKind) || !s) return;
    // Without EXT_blend_minmax the equation is never touched, so only the factors change.
    bool minmax = hasExtension(Extension::EXT_blend_minmax);
    if (!s->isEnabled()) {
        // A disabled state still leaves additive blending with source-alpha /
        // one-minus-source-alpha factors, which a later glEnable(GL_BLEND) by other code would
        // pick up.
        if (minmax) glBlendEquationEXT(GL_FUNC_ADD_EXT);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    GLenum eq = at(Tables::blendEquation, s->equation);
    // A table entry of 0 means no equation is set, so whatever equation was current stays.
    if (minmax && eq != 0) glBlendEquationEXT(eq);
    // Without the separate-function extension, glBlendFunc uses the colour factors for alpha too,
    // and the alpha fields are ignored.
    if (s->separate && hasExtension(Extension::EXT_blend_func_separate))
        glBlendFuncSeparateEXT(at(Tables::blendSource, s->source), at(Tables::blendDestination, s->destination),
                               at(Tables::blendSource, s->sourceAlpha),
                               at(Tables::blendDestination, s->destinationAlpha));
    else
        glBlendFunc(at(Tables::blendSource, s->source), at(Tables::blendDestination, s->destination));
}

void Renderer::applyCullState(CullState* s) {
    // Unlike the other kinds, a null or switched-off cull state does not return early. It resets
    // to GL's initial values: counter-clockwise front faces, back faces culled, one-sided lighting
    // and culling off.
    if (!stateOn(CullKind) || !s) {
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
        glDisable(GL_CULL_FACE);
        return;
    }
    if (s->isEnabled())
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    // Two-sided lighting and the face settings are written even when culling is disabled, so they
    // still affect lighting.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s->twoSided ? 1 : 0);
    glFrontFace(at(Tables::frontFace, s->frontFace));
    glCullFace(at(Tables::cullFace, s->cullFace));
}

void Renderer::applyDitherState(DitherState* s) {
    if (!stateOn(DitherKind) || !s) return;
    if (s->isEnabled())
        glEnable(GL_DITHER);
    else
        glDisable(GL_DITHER);
}

void Renderer::applyFogState(FogState* s) {
    if (!stateOn(FogKind) || !s) return;
    if (!s->isEnabled()) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    // Density, start and end are all set whatever the mode, so switching modes later needs no
    // other values.
    glFogi(GL_FOG_MODE, static_cast<GLint>(at(Tables::fogMode, s->mode)));
    glFogf(GL_FOG_DENSITY, s->density);
    glFogf(GL_FOG_START, s->start);
    glFogf(GL_FOG_END, s->end);
    glFogfv(GL_FOG_COLOR, s->colour);
    glHint(GL_FOG_HINT, at(Tables::hint, s->hint));
}

void Renderer::applyLogicOpState(LogicOpState* s) {
    if (!stateOn(LogicOpKind) || !s) return;
    if (s->isEnabled()) {
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(at(Tables::logicOp, s->operation));
    } else {
        glDisable(GL_COLOR_LOGIC_OP);
    }
}

void Renderer::applyMaterialState(MaterialState* s) {
    if (!stateOn(MaterialKind) || !s) return;
    // A disabled material still turns on colour tracking of ambient and diffuse for both faces and
    // makes the diffuse the current colour, so vertices without their own colour take it.
    if (!s->isEnabled()) {
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
        glColor4fv(s->diffuse);
        return;
    }
    GLenum face = at(Tables::materialFace, s->face);
    GLenum mode = at(Tables::colourMaterial, s->colourMaterial);
    // A table result of 0 means no colour tracking. The material's fields are then written
    // explicitly for the chosen face.
    if (mode != 0) {
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(face, mode);
        // The colour is given after glColorMaterial so the tracked material takes the diffuse at
        // once.
        glColor4fv(s->diffuse);
    } else {
        glDisable(GL_COLOR_MATERIAL);
        glMaterialfv(face, GL_AMBIENT, s->ambient);
        glMaterialfv(face, GL_DIFFUSE, s->diffuse);
        glMaterialfv(face, GL_SPECULAR, s->specular);
        glMaterialfv(face, GL_EMISSION, s->emission);
        glMaterialf(face, GL_SHININESS, s->shininess);
    }
}

void Renderer::applyPolygonState(PolygonState* s) {
    if (!stateOn(PolygonKind) || !s) return;
    GLenum face = at(Tables::polygonFace, s->face);
    if (s->isEnabled()) {
        glPolygonMode(face, at(Tables::polygonMode, s->mode));
        glShadeModel(at(Tables::shadeModel, s->shade));
    } else {
        // Disabling returns only the chosen face to filled polygons, plus smooth shading.
        glPolygonMode(face, GL_FILL);
        glShadeModel(GL_SMOOTH);
    }
}

void Renderer::applyStencilState(StencilState* s) {
    if (!stateOn(StencilKind) || !s) return;
    if (!s->isEnabled()) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    glStencilOp(at(Tables::stencilOp, s->fail), at(Tables::stencilOp, s->depthFail),
                at(Tables::stencilOp, s->depthPass));
    // Stencil comparisons use the same table as depth comparisons.
    glStencilFunc(at(Tables::depthCompare, s->function), s->reference, static_cast<GLuint>(s->mask));
}

void Renderer::applyTextureState(TextureState* s) {
    // A disabled texture state is neither bound nor given an environment.
    if (!stateOn(TextureKind) || !s || !s->isEnabled()) return;
    // The sampler path is taken only when activePrograms equals GLSLProgramBit exactly. Any other
    // set of program bits binds by texture unit.
    if (records_.activePrograms == GLSLProgramBit)
        bindTextureToSampler(s->sampler, s->texture);
    else
        bindTexture(s->unit, s->texture);
    if (s->texture) applyTextureEnv(s->texture->getTarget(), s->env);
}

void Renderer::restoreTextureState(TextureState* s) {
    // Uses the same tests as applyTextureState(), so unbinding takes the path binding took as long
    // as activePrograms has not changed between the two calls.
    if (!stateOn(TextureKind) || !s || !s->isEnabled()) return;
    if (records_.activePrograms == GLSLProgramBit)
        unbindTextureFromSampler(s->sampler, s->texture);
    else
        unbindTexture(s->unit, s->texture);
    if (s->texture) restoreTextureEnv(s->texture->getTarget(), s->env);
}

void Renderer::applyZBufferState(ZBufferState* s) {
    if (!stateOn(ZBufferKind) || !s) return;
    if (s->isEnabled())
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    // The comparison and the write mask are set even with the test off. With depthWrite false,
    // depth writes stay off for later draws.
    glDepthFunc(at(Tables::depthCompare, s->function));
    glDepthMask(s->depthWrite ? GL_TRUE : GL_FALSE);
}

void Renderer::applyProgramState(ProgramState* s) {
    // This gate reads the bits 0x1800 of stateMask directly instead of stateOn(): either bit being
    // set allows program states.
    if ((records_.stateMask & 0x1800u) == 0 || !s || !s->isEnabled() || !s->program) return;
    Program* p = s->program.get();
    // The program's class picks the binding. A program of none of the three classes is not bound.
    if (dynamic_cast<VertexProgram*>(p))
        bindVertexProgram(s->program);
    else if (dynamic_cast<FragmentProgram*>(p))
        bindFragmentProgram(s->program);
    else if (dynamic_cast<GLSLProgram*>(p))
        bindGLSLProgram(s->program);
}

// ---- texture environment ----

namespace {

// For example, flags 0x0012 on coordinate 1 (T) hold both its clamp bit 0x0002 and its repeat bit
// 0x0010, and the result is GL_CLAMP. A requested mode whose extension is missing falls back to
// GL_CLAMP.
GLint wrapMode(uint16_t flags, int coord) {
    // For each coordinate the first set bit, in the order of the modes, wins.
    static const uint16_t clampBits[] = {0x0001, 0x0002, 0x0004};
    static const uint16_t repeatBits[] = {0x0008, 0x0010, 0x0020};
    static const uint16_t borderBits[] = {0x0040, 0x0080, 0x0100};
    static const uint16_t edgeBits[] = {0x0200, 0x0400, 0x0800};
    static const uint16_t mirrorBits[] = {0x1000, 0x2000, 0x4000};
    // Only S has a mirror-to-edge bit. The zero entries never match for T and R.
    static const uint16_t mirrorEdgeBits[] = {0x8000, 0, 0};
    if (flags & clampBits[coord]) return GL_CLAMP;
    if (flags & repeatBits[coord]) return GL_REPEAT;
    if (flags & borderBits[coord])
        return hasExtension(Extension::ARB_texture_border_clamp) ? GL_CLAMP_TO_BORDER_ARB : GL_CLAMP;
    if (flags & edgeBits[coord])
        return hasExtension(Extension::EXT_texture_edge_clamp) || hasExtension(Extension::SGIS_texture_edge_clamp)
                   ? GL_CLAMP_TO_EDGE
                   : GL_CLAMP;
    if (flags & mirrorBits[coord])
        return hasExtension(Extension::ATI_texture_mirror_once) ? GL_MIRROR_CLAMP_ATI : GL_CLAMP;
    if (flags & mirrorEdgeBits[coord])
        return hasExtension(Extension::ATI_texture_mirror_once) ? GL_MIRROR_CLAMP_TO_EDGE_ATI : GL_CLAMP;
    // 0 means no bit for this coordinate, and the caller then leaves that wrap parameter
    // unchanged.
    return 0;
}

void texGenMode(GLenum coord, GLint mode) { glTexGeni(coord, GL_TEXTURE_GEN_MODE, mode); }

} // namespace

void Renderer::applyTextureEnv(int target, const Core::Ref<TextureEnv>& envRef) {
    // With no environment, nothing is set, including the wrap modes.
    if (!envRef) return;
    const TextureEnv& e = *envRef;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(at(Tables::envMode, e.mode)));
    if (e.mode == TextureEnv::ModeBlend) {
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, e.envColour);
    } else if (e.mode == TextureEnv::ModeCombine && hasExtension(Extension::ARB_texture_env_combine)) {
        auto set = [](GLenum pname, GLenum value) { glTexEnvi(GL_TEXTURE_ENV, pname, static_cast<GLint>(value)); };
        set(GL_COMBINE_RGB_ARB, at(Tables::combineFunction, e.combineRGB));
        set(GL_COMBINE_ALPHA_ARB, at(Tables::combineFunction, e.combineAlpha));
        set(GL_SOURCE0_RGB_ARB, at(Tables::combineSource, e.source0RGB));
        set(GL_SOURCE1_RGB_ARB, at(Tables::combineSource, e.source1RGB));
        set(GL_SOURCE2_RGB_ARB, at(Tables::combineSource, e.source2RGB));
        set(GL_SOURCE0_ALPHA_ARB, at(Tables::combineSource, e.source0Alpha));
        set(GL_SOURCE1_ALPHA_ARB, at(Tables::combineSource, e.source1Alpha));
        set(GL_SOURCE2_ALPHA_ARB, at(Tables::combineSource, e.source2Alpha));
        set(GL_OPERAND0_RGB_ARB, at(Tables::combineOperand, e.operand0RGB));
        set(GL_OPERAND1_RGB_ARB, at(Tables::combineOperand, e.operand1RGB));
        set(GL_OPERAND2_RGB_ARB, at(Tables::combineOperand, e.operand2RGB));
        set(GL_OPERAND0_ALPHA_ARB, at(Tables::combineOperand, e.operand0Alpha));
        set(GL_OPERAND1_ALPHA_ARB, at(Tables::combineOperand, e.operand1Alpha));
        set(GL_OPERAND2_ALPHA_ARB, at(Tables::combineOperand, e.operand2Alpha));
        // Only the RGB scale is set. The alpha scale keeps its previous value.
        glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, at(Tables::colourScale, e.scale));
    }

    switch (e.texGen) {
    case TextureEnv::GenOff:
        // GenOff is the only case that switches generation off. The other cases enable only the
        // coordinates they use and leave the rest as found.
        glDisable(GL_TEXTURE_GEN_Q);
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        break;
    case TextureEnv::GenSphereMap:
        texGenMode(GL_S, GL_SPHERE_MAP);
        texGenMode(GL_T, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        break;
    case TextureEnv::GenObjectLinear:
    case TextureEnv::GenEyeLinear: {
        bool object = e.texGen == TextureEnv::GenObjectLinear;
        GLint mode = object ? GL_OBJECT_LINEAR : GL_EYE_LINEAR;
        GLenum plane = object ? GL_OBJECT_PLANE : GL_EYE_PLANE;
        for (GLenum c : {GL_S, GL_T, GL_R, GL_Q}) texGenMode(c, mode);
        for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) glEnable(g);
        // Eye planes are taken in the modelview current at this call, so it must be set before the
        // state is applied.
        glTexGenfv(GL_S, plane, e.planeS);
        glTexGenfv(GL_T, plane, e.planeT);
        glTexGenfv(GL_R, plane, e.planeR);
        glTexGenfv(GL_Q, plane, e.planeQ);
        break;
    }
    case TextureEnv::GenReflectionMap:
    case TextureEnv::GenNormalMap:
        // Without cube-map support, these two modes change no generation state at all.
        if (hasExtension(Extension::ARB_texture_cube_map)) {
            GLint mode = e.texGen == TextureEnv::GenReflectionMap ? GL_REFLECTION_MAP_ARB : GL_NORMAL_MAP_ARB;
            for (GLenum c : {GL_S, GL_T, GL_R}) texGenMode(c, mode);
            for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}) glEnable(g);
        }
        break;
    default:
        break;
    }

    static const GLenum wrapParams[] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R_EXT};
    // The R wrap is set only when 3D textures are supported.
    int coords = hasExtension(Extension::EXT_texture3D) ? 3 : 2;
    for (int c = 0; c < coords; ++c) {
        GLint mode = wrapMode(e.wrap, c);
        // The parameter goes to the texture currently bound to the target, which
        // applyTextureState() has just bound.
        if (mode != 0) glTexParameteri(static_cast<GLenum>(target), wrapParams[c], mode);
    }
}

void Renderer::restoreTextureEnv(int target, const Core::Ref<TextureEnv>& envRef) {
    (void)target;
    if (!envRef) return;
    // Only texture generation is undone. Environment mode, combine settings and wrap modes stay as
    // applyTextureEnv() left them, and GenOff changes nothing.
    switch (envRef->texGen) {
    case TextureEnv::GenSphereMap:
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        break;
    case TextureEnv::GenObjectLinear:
    case TextureEnv::GenEyeLinear:
        for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) glDisable(g);
        break;
    case TextureEnv::GenReflectionMap:
    case TextureEnv::GenNormalMap:
        // This repeats apply's extension check, so it disables only what apply could have enabled.
        if (hasExtension(Extension::ARB_texture_cube_map))
            for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}) glDisable(g);
        break;
    default:
        break;
    }
}

} // namespace Rend
