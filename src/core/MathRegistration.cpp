/*
 * Pairs each envelope and time-function class with a string spelling its own class name and hands
 * both to Core::registerClass.
 */
#include "core/MathRegistration.h"

#include "core/CreatorRegistry.h"
#include "core/Envelope.h"
#include "core/TimeFunctions.h"

namespace Math {

void registerCreators() {
    // The vector envelopes are registered as separate classes, one per dimension, next to the
    // scalar Envelope.
    Core::registerClass<Envelope>("Envelope");
    Core::registerClass<Vector2Envelope>("Vector2Envelope");
    Core::registerClass<Vector3Envelope>("Vector3Envelope");
    Core::registerClass<Vector4Envelope>("Vector4Envelope");
    Core::registerClass<RandomFunction>("RandomFunction");
    Core::registerClass<SinusFunction>("SinusFunction");
    Core::registerClass<SawToothFunction>("SawToothFunction");
    Core::registerClass<InvSawToothFunction>("InvSawToothFunction");
    Core::registerClass<TriangleFunction>("TriangleFunction");
    Core::registerClass<QuadFunction>("QuadFunction");
    Core::registerClass<FFTFunction>("FFTFunction");
}

} // namespace Math
