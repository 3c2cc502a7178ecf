# Mesh-deforming controllers. Nodes and controllers hold each other (no leak
# detection).
kx_add_test(scene_deformers_test
  SOURCES test_deformers.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0")

# The sample's scenes hold the sample's deformed models.
foreach(t scene_sample_test scene_sample_meshes_test)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo/deform_content.cpp)
  endif()
endforeach()
if(TARGET scene_sample_meshes_test)
  target_sources(scene_sample_meshes_test PRIVATE test_sample_deformers.cpp)
endif()
