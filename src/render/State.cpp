/*
 * Streams each render state as a fixed binary record: the base State writes its enabled byte, then
 * each subclass reads or writes its own fields in one shared order, so a read and write pair must
 * change together. Fields that index the tables in StateTables.h are read through readCode, which
 * throws a runtime error naming the class and field for a code outside its table. Plain floats and
 * integers are taken as they come, and writes emit stored codes unchecked. Texture and program
 * states stream only a name and turn it back into an object while reading.
 */
#include "render/State.h"

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "render/Renderer.h"
#include "render/StateTables.h"

namespace Rend {

using Core::readFloat;
using Core::readI32;
using Core::readU8;
using Core::writeFloat;
using Core::writeI32;
using Core::writeU8;
using Tables::readCode;
using Tables::size;

namespace {

// A colour is four floats in a row, in the same order writeColour emits them.
void readColour(std::istream& is, float* c) {
    for (int i = 0; i < 4; ++i) readFloat(is, c[i]);
}

void writeColour(std::ostream& os, const float* c) {
    for (int i = 0; i < 4; ++i) writeFloat(os, c[i]);
}

} // namespace

// Each subclass calls this first, so the enabled byte leads every record; the kind is not
// streamed, so the reader must already know which class to construct.
void State::read(std::istream& is) { readU8(is, enabled_); }

void State::write(std::ostream& os) { writeU8(os, enabled_); }

void AlphaState::read(std::istream& is) {
    State::read(is);
    // The alpha-compare table has eight entries, so codes 0 to 7 pass and a code of 8 throws.
    readCode(is, function, size(Tables::alphaCompare), "AlphaState", "function");
    readFloat(is, reference);
}

void AlphaState::write(std::ostream& os) {
    State::write(os);
    writeI32(os, function);
    writeFloat(os, reference);
}

void BlendState::read(std::istream& is) {
    State::read(is);
    readU8(is, flag);
    readU8(is, separate);
    // Source factors index the 13-entry source table and destination factors the 12-entry
    // destination table, so a code of 12 passes for the source factors only.
    readCode(is, source, size(Tables::blendSource), "BlendState", "source factor");
    readCode(is, destination, size(Tables::blendDestination), "BlendState", "destination factor");
    readCode(is, sourceAlpha, size(Tables::blendSource), "BlendState", "source alpha factor");
    readCode(is, destinationAlpha, size(Tables::blendDestination), "BlendState", "destination alpha factor");
    readCode(is, equation, size(Tables::blendEquation), "BlendState", "equation");
    readColour(is, colour);
}

void BlendState::write(std::ostream& os) {
    State::write(os);
    writeU8(os, flag);
    writeU8(os, separate);
    // The list fixes the order of the five codes, which must match the order of the readCode calls
    // in read.
    for (int32_t v : {source, destination, sourceAlpha, destinationAlpha, equation}) writeI32(os, v);
    writeColour(os, colour);
}

void CullState::read(std::istream& is) {
    State::read(is);
    readU8(is, twoSided);
    readCode(is, cullFace, size(Tables::cullFace), "CullState", "cull face");
    readCode(is, frontFace, size(Tables::frontFace), "CullState", "front face");
}

void CullState::write(std::ostream& os) {
    State::write(os);
    writeU8(os, twoSided);
    writeI32(os, cullFace);
    writeI32(os, frontFace);
}

void FogState::read(std::istream& is) {
    State::read(is);
    readFloat(is, start);
    readFloat(is, end);
    readFloat(is, density);
    readColour(is, colour);
    // The fog codes follow the colour, so the mode and hint are the last eight bytes of the
    // record.
    readCode(is, mode, size(Tables::fogMode), "FogState", "mode");
    readCode(is, hint, size(Tables::hint), "FogState", "hint");
}

void FogState::write(std::ostream& os) {
    State::write(os);
    writeFloat(os, start);
    writeFloat(os, end);
    writeFloat(os, density);
    writeColour(os, colour);
    writeI32(os, mode);
    writeI32(os, hint);
}

void LogicOpState::read(std::istream& is) {
    State::read(is);
    readCode(is, operation, size(Tables::logicOp), "LogicOpState", "operation");
}

void LogicOpState::write(std::ostream& os) {
    State::write(os);
    writeI32(os, operation);
}

void MaterialState::read(std::istream& is) {
    State::read(is);
    readCode(is, face, size(Tables::materialFace), "MaterialState", "face");
    // The colour-material code comes before the four material colours; write keeps the same order.
    readCode(is, colourMaterial, size(Tables::colourMaterial), "MaterialState", "colour-material mode");
    readColour(is, ambient);
    readColour(is, diffuse);
    readColour(is, specular);
    readColour(is, emission);
    readFloat(is, shininess);
}

void MaterialState::write(std::ostream& os) {
    State::write(os);
    writeI32(os, face);
    writeI32(os, colourMaterial);
    writeColour(os, ambient);
    writeColour(os, diffuse);
    writeColour(os, specular);
    writeColour(os, emission);
    writeFloat(os, shininess);
}

void PolygonState::read(std::istream& is) {
    State::read(is);
    readCode(is, mode, size(Tables::polygonMode), "PolygonState", "polygon mode");
    readCode(is, face, size(Tables::polygonFace), "PolygonState", "face");
    readCode(is, shade, size(Tables::shadeModel), "PolygonState", "shade model");
}

void PolygonState::write(std::ostream& os) {
    State::write(os);
    writeI32(os, mode);
    writeI32(os, face);
    writeI32(os, shade);
}

void StencilState::read(std::istream& is) {
    State::read(is);
    // The stencil function is checked against the depth-compare table, not the alpha-compare one;
    // both have eight entries but in different orders, so a code means the depth table's entry.
    readCode(is, function, size(Tables::depthCompare), "StencilState", "function");
    readI32(is, reference);
    readI32(is, mask);
    readI32(is, unused);
    readCode(is, fail, size(Tables::stencilOp), "StencilState", "fail operation");
    readCode(is, depthFail, size(Tables::stencilOp), "StencilState", "depth-fail operation");
    readCode(is, depthPass, size(Tables::stencilOp), "StencilState", "depth-pass operation");
}

void StencilState::write(std::ostream& os) {
    State::write(os);
    // The seven integers go out in the order read takes them, with the three operation codes last.
    for (int32_t v : {function, reference, mask, unused, fail, depthFail, depthPass}) writeI32(os, v);
}

// A texture state starts disabled and holds its own default TextureEnv rather than none.
TextureState::TextureState() : State(TextureKind, false), env(new TextureEnv()) {}

void TextureState::read(std::istream& is) {
    State::read(is);
    sampler = Core::readString(is);
    readI32(is, unit);
    std::string name = Core::readString(is);
    // The old texture is released before the look-up, so after a read the state holds only what
    // findTexture returns for the name, never the previous texture.
    texture.reset();
    texture = findTexture(name);
    // The environment is read as a whole object and replaces the one built by the constructor.
    env = Core::readObject<TextureEnv>(is);
}

void TextureState::write(std::ostream& os) {
    State::write(os);
    Core::writeString(os, sampler);
    writeI32(os, unit);
    // A state without a texture writes an empty name, which read hands to findTexture.
    Core::writeString(os, texture ? texture->getName() : std::string());
    Core::writeObject(os, env);
}

void ZBufferState::read(std::istream& is) {
    State::read(is);
    readU8(is, depthWrite);
    readCode(is, function, size(Tables::depthCompare), "ZBufferState", "function");
}

void ZBufferState::write(std::ostream& os) {
    State::write(os);
    writeU8(os, depthWrite);
    writeI32(os, function);
}

void ProgramState::read(std::istream& is) {
    State::read(is);
    std::string name = Core::readString(is);
    // Without a current renderer the program stays empty; the name has still been consumed, so the
    // rest of the stream stays aligned.
    program.reset();
    if (Renderer* r = Renderer::current()) {
        Core::Ref<Program> found = r->findFragmentProgram(name);
        // The first list that knows the name wins, so a name held by both a fragment and a vertex
        // program resolves to the fragment program.
        if (!found) found = r->findVertexProgram(name);
        if (!found) found = r->findGLSLProgram(name);
        program = found;
    }
}

void ProgramState::write(std::ostream& os) {
    State::write(os);
    // An empty name stands for no program.
    Core::writeString(os, program ? program->getName() : std::string());
}

} // namespace Rend
