# Particle systems, their emitters and operators.
set(KX_SCENE_PARTICLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ParticleEmitters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParticleOperators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Particles.cpp
)
