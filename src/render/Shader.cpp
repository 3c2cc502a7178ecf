#include "render/Shader.h"

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "render/Renderer.h"

namespace Rend {

namespace {

template <class T>
T* as(State* s) {
    return dynamic_cast<T*>(s);
}

} // namespace

void Shader::apply(Renderer& r) {
    for (const Core::Ref<State>& ref : states_) {
        State* s = ref.get();
        switch (s->getKind()) {
        case AlphaKind: r.applyAlphaState(as<AlphaState>(s)); break;
        case BlendKind: r.applyBlendState(as<BlendState>(s)); break;
        case CullKind: r.applyCullState(as<CullState>(s)); break;
        case DitherKind: r.applyDitherState(as<DitherState>(s)); break;
        case FogKind: r.applyFogState(as<FogState>(s)); break;
        case LogicOpKind: r.applyLogicOpState(as<LogicOpState>(s)); break;
        case MaterialKind: r.applyMaterialState(as<MaterialState>(s)); break;
        case PolygonKind: r.applyPolygonState(as<PolygonState>(s)); break;
        case StencilKind: r.applyStencilState(as<StencilState>(s)); break;
        case TextureKind: r.applyTextureState(as<TextureState>(s)); break;
        case ZBufferKind: r.applyZBufferState(as<ZBufferState>(s)); break;
        case ProgramKind: r.applyProgramState(as<ProgramState>(s)); break;
        default: break;
        }
    }
}

void Shader::restore(Renderer& r) {
    for (const Core::Ref<State>& ref : states_) {
        State* s = ref.get();
        int kind = s->getKind();
        if (kind == TextureKind)
            r.restoreTextureState(as<TextureState>(s));
        else if (kind >= 0 && kind < StateKindCount)
            r.applyDefaultState(kind);
    }
}

bool Shader::hasStateKind(int kind) const {
    for (const Core::Ref<State>& s : states_)
        if (s->getKind() == kind) return true;
    return false;
}

void Shader::read(std::istream& is) {
    name_ = Core::readString(is);
    int32_t count = 0;
    if (!Core::readI32(is, count)) return;
    // A stream that ends before the count is reached ends the read with the
    // typed reader's error; nothing is reserved from the count.
    for (int32_t i = 0; i < count; ++i) states_.push_back(Core::readObject<State>(is));
}

void Shader::write(std::ostream& os) {
    Core::writeString(os, name_);
    Core::writeI32(os, static_cast<int32_t>(states_.size()));
    for (const Core::Ref<State>& s : states_) Core::writeObject(os, s);
}

} // namespace Rend
