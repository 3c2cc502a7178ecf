# Particle systems, emitters and operators. Trees hold themselves (no leak
# detection for the tests that build them).
kx_add_test(scene_particles_test
  SOURCES test_particles.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0")

# Hostile bytes under an allocation cap: the record pool may reach its limit
# (about 100 MB in one block), nothing more.
kx_add_test(scene_particles_hostile_test
  SOURCES test_particles_hostile.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=256:allocator_may_return_null=0")

kx_add_test(scene_particles_gl_test
  SOURCES test_particles_gl.cpp
  LIBS kx_scene
  LABELS gl
  DISPLAY
  ENV "LIBGL_ALWAYS_SOFTWARE=1" "ASAN_OPTIONS=detect_leaks=0")
target_include_directories(scene_particles_gl_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/render)

# The sample's scenes hold the sample's particle systems.
foreach(t scene_sample_test scene_sample_meshes_test)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo/particle_content.cpp)
  endif()
endforeach()
if(TARGET scene_sample_test)
  target_sources(scene_sample_test PRIVATE test_sample_particles.cpp)
endif()
