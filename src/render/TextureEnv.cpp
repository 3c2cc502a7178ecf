/*
 * Streams a texture environment as one fixed record: the mode code, the wrap flags, the generation
 * mode, four generation planes, two colours, then sixteen 4-byte integers. read and write walk the
 * fields in the same order, so a change to one needs the same change in the other. Codes that
 * index tables go through readCode and throw on an out-of-range value, while the wrap flags, the
 * generation mode and the last integer are taken unchecked.
 */
#include "render/TextureEnv.h"

#include "core/Stream.h"
#include "render/StateTables.h"

namespace Rend {

namespace {

void readFloats(std::istream& is, float* v, int n) {
    for (int i = 0; i < n; ++i) Core::readFloat(is, v[i]);
}

void writeFloats(std::ostream& os, const float* v, int n) {
    for (int i = 0; i < n; ++i) Core::writeFloat(os, v[i]);
}

} // namespace

void TextureEnv::read(std::istream& is) {
    using namespace Tables;
    // The class name passed to every readCode call, so each error names the class and the field.
    const char* who = "TextureEnv";
    readCode(is, mode, size(envMode), who, "environment mode");
    // The wrap flags are the only 2-byte field; any mix of bits is accepted as it stands.
    Core::readU16(is, wrap);
    Core::readI32(is, texGen);
    readFloats(is, planeS, 4);
    readFloats(is, planeT, 4);
    readFloats(is, planeR, 4);
    readFloats(is, planeQ, 4);
    readFloats(is, unusedColour, 4);
    readFloats(is, envColour, 4);
    // Both combine functions index the eight-entry combine table, so codes 0 to 7 pass.
    readCode(is, combineRGB, size(combineFunction), who, "colour combine function");
    readCode(is, combineAlpha, size(combineFunction), who, "alpha combine function");
    readCode(is, source0RGB, size(combineSource), who, "colour source 0");
    readCode(is, source0Alpha, size(combineSource), who, "alpha source 0");
    readCode(is, source1RGB, size(combineSource), who, "colour source 1");
    readCode(is, source1Alpha, size(combineSource), who, "alpha source 1");
    readCode(is, source2RGB, size(combineSource), who, "colour source 2");
    readCode(is, source2Alpha, size(combineSource), who, "alpha source 2");
    readCode(is, operand0RGB, size(combineOperand), who, "colour operand 0");
    readCode(is, operand0Alpha, size(combineOperand), who, "alpha operand 0");
    readCode(is, operand1RGB, size(combineOperand), who, "colour operand 1");
    readCode(is, operand1Alpha, size(combineOperand), who, "alpha operand 1");
    readCode(is, operand2RGB, size(combineOperand), who, "colour operand 2");
    readCode(is, operand2Alpha, size(combineOperand), who, "alpha operand 2");
    // The colour-scale table has three entries, so only codes 0 to 2 pass.
    readCode(is, scale, size(colourScale), who, "colour scale");
    Core::readI32(is, unusedInt);
}

void TextureEnv::write(std::ostream& os) {
    Core::writeI32(os, mode);
    Core::writeU16(os, wrap);
    Core::writeI32(os, texGen);
    writeFloats(os, planeS, 4);
    writeFloats(os, planeT, 4);
    writeFloats(os, planeR, 4);
    writeFloats(os, planeQ, 4);
    writeFloats(os, unusedColour, 4);
    writeFloats(os, envColour, 4);
    // The list keeps the sixteen integers in the order read takes them, with the scale code next
    // to last.
    for (int32_t v : {combineRGB, combineAlpha, source0RGB, source0Alpha, source1RGB, source1Alpha,
                      source2RGB, source2Alpha, operand0RGB, operand0Alpha, operand1RGB, operand1Alpha,
                      operand2RGB, operand2Alpha, scale, unusedInt})
        Core::writeI32(os, v);
}

} // namespace Rend
