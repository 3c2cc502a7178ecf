# Face-editing and lagging mesh controllers. Nodes and controllers hold each
# other (a designed cycle): no leak detection.
kx_add_test(scene_mesh_edit_test
  SOURCES test_mesh_edit.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0")

kx_add_test(scene_mesh_edit_gl_test
  SOURCES test_mesh_edit_gl.cpp
  LIBS kx_scene kx_img_test_codecs
  LABELS gl
  DISPLAY
  ENV "LIBGL_ALWAYS_SOFTWARE=1" "ASAN_OPTIONS=detect_leaks=0")
target_include_directories(scene_mesh_edit_gl_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/render)

# The sample's scenes hold the sample's face-editing and lagging models.
foreach(t IN ITEMS scene_sample_test scene_sample_meshes_test)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo/mesh_edit_content.cpp)
  endif()
endforeach()
if(TARGET scene_sample_test)
  target_sources(scene_sample_test PRIVATE test_sample_mesh_edit.cpp)
endif()
