# LWO2 objects as meshes, and the sample builder's LWO2 content.
kx_add_test(scene_mesh_lwo_test
  SOURCES test_mesh_lwo.cpp ${CMAKE_SOURCE_DIR}/tools/mkdemo/lwo_content.cpp
  LIBS kx_scene kx_lwo_writer
  LABELS scene)
target_include_directories(scene_mesh_lwo_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo)

# The driver's blocks outlive their module (unnamed frames no suppression
# matches): drawn under the display without leak detection; the CPU tests
# above check the loader's own blocks.
kx_add_test(scene_mesh_lwo_gl_test
  SOURCES test_mesh_lwo_gl.cpp
  LIBS kx_scene kx_lwo_writer kx_img_test_codecs
  LABELS gl
  DISPLAY
  ENV "LIBGL_ALWAYS_SOFTWARE=1" "ASAN_OPTIONS=detect_leaks=0")
target_include_directories(scene_mesh_lwo_gl_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/render)

# The sample's scene holds a model of the sample's LWO2 object.
foreach(t IN ITEMS scene_sample_test scene_sample_meshes_test)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo/lwo_content.cpp)
    target_link_libraries(${t} PRIVATE kx_lwo_writer)
  endif()
endforeach()
