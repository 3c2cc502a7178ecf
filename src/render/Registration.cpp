/*
 * Registers the renderer's persistent classes with the shared creator registry, each under its
 * typeid and a name string, with one creator object per class. Each creator is an empty subclass
 * of Core::CreatorOf for its class, so making objects is that template's work. This file only
 * declares the subclasses and makes the registry calls, which registerCreators issues one after
 * another.
 */
#include "render/Registration.h"

#include "core/CreatorRegistry.h"
#include "render/FontResource.h"
#include "render/GLSLResource.h"
#include "render/RendResource.h"
#include "render/Shader.h"
#include "render/State.h"
#include "render/TextureEnv.h"
#include "render/TextureKinds.h"

namespace Rend {

// The factory classes of the render states, shaders and texture environments.
class AlphaStateCreator : public Core::CreatorOf<AlphaState> {};
class BlendStateCreator : public Core::CreatorOf<BlendState> {};
class CullStateCreator : public Core::CreatorOf<CullState> {};
class DitherStateCreator : public Core::CreatorOf<DitherState> {};
class FogStateCreator : public Core::CreatorOf<FogState> {};
class LogicOpStateCreator : public Core::CreatorOf<LogicOpState> {};
class MaterialStateCreator : public Core::CreatorOf<MaterialState> {};
class PolygonStateCreator : public Core::CreatorOf<PolygonState> {};
class ProgramStateCreator : public Core::CreatorOf<ProgramState> {};
class StencilStateCreator : public Core::CreatorOf<StencilState> {};
class TextureStateCreator : public Core::CreatorOf<TextureState> {};
class ZBufferStateCreator : public Core::CreatorOf<ZBufferState> {};
class ShaderCreator : public Core::CreatorOf<Shader> {};
class TextureEnvCreator : public Core::CreatorOf<TextureEnv> {};
class DepthTextureCreator : public Core::CreatorOf<DepthTexture> {};
class TextureImageCreator : public Core::CreatorOf<TextureImage> {};
class RendResourceCreator : public Core::CreatorOf<RendResource> {};
class FontResourceCreator : public Core::CreatorOf<FontResource> {};
class GLSLResourceCreator : public Core::CreatorOf<GLSLResource> {};
class PBufferTextureCreator : public Core::CreatorOf<PBufferTexture> {};
class InternalTextureCreator : public Core::CreatorOf<InternalTexture> {};

namespace {
// T is the class registered and C its creator; the registry receives typeid(T), the name as given
// and a newly allocated C held by a Core::Ref.
template <class T, class C>
void add(const char* name) {
    Core::CreatorRegistry::instance().registerCreator(typeid(T), name, Core::Ref<Core::Creator>(new C()));
}
} // namespace

// The name strings are written by hand to match the class names rather than taken from typeid, so
// renaming a class keeps its registered name unless the string changes too. Twenty-one classes are
// registered here, one call each, render states first, then shader, texture environment, textures
// and resources.
void registerCreators() {
    add<AlphaState, AlphaStateCreator>("AlphaState");
    add<BlendState, BlendStateCreator>("BlendState");
    add<CullState, CullStateCreator>("CullState");
    add<DitherState, DitherStateCreator>("DitherState");
    add<FogState, FogStateCreator>("FogState");
    add<LogicOpState, LogicOpStateCreator>("LogicOpState");
    add<MaterialState, MaterialStateCreator>("MaterialState");
    add<PolygonState, PolygonStateCreator>("PolygonState");
    add<ProgramState, ProgramStateCreator>("ProgramState");
    add<StencilState, StencilStateCreator>("StencilState");
    add<TextureState, TextureStateCreator>("TextureState");
    add<ZBufferState, ZBufferStateCreator>("ZBufferState");
    add<Shader, ShaderCreator>("Shader");
    add<TextureEnv, TextureEnvCreator>("TextureEnv");
    add<DepthTexture, DepthTextureCreator>("DepthTexture");
    add<TextureImage, TextureImageCreator>("TextureImage");
    add<RendResource, RendResourceCreator>("RendResource");
    add<FontResource, FontResourceCreator>("FontResource");
    add<GLSLResource, GLSLResourceCreator>("GLSLResource");
    add<PBufferTexture, PBufferTextureCreator>("PBufferTexture");
    add<InternalTexture, InternalTextureCreator>("InternalTexture");
}

} // namespace Rend
