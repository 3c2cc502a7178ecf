# Meshes, mesh resources, the mesh nodes and their drawing.
# Windows come and go per test: the driver leaves blocks whose allocating code
# is unloaded before the leak report, so the GL tests run without leak
# detection (their CPU paths keep it in the tests above).
set(KX_MESH_TEST_ENV "LIBGL_ALWAYS_SOFTWARE=1" "ASAN_OPTIONS=detect_leaks=0")

kx_add_test(scene_mesh_test
  SOURCES test_mesh.cpp test_mesh_loaders.cpp
  LIBS kx_scene kx_mshfile
  LABELS scene)

# ".msh" files of every hostile kind; under the sanitizer build no single
# allocation may exceed 256 MiB, elsewhere the address space is capped.
kx_add_test(scene_msh_hostile_test
  SOURCES test_msh_hostile.cpp
  LIBS kx_scene kx_mshfile
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=256")

kx_add_test(scene_mesh_gl_test
  SOURCES test_mesh_gl.cpp
  LIBS kx_scene kx_mshfile kx_img_test_codecs
  LABELS gl
  DISPLAY
  ENV ${KX_MESH_TEST_ENV})
target_include_directories(scene_mesh_gl_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/render)

# Nodes and controllers hold each other (a designed cycle): no leak detection.
kx_add_test(scene_mesh_nodes_test
  SOURCES test_mesh_nodes.cpp
  LIBS kx_scene kx_mshfile
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0")
target_include_directories(scene_mesh_nodes_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/render)

kx_add_test(scene_mesh_nodes_gl_test
  SOURCES test_mesh_nodes_gl.cpp
  LIBS kx_scene kx_mshfile
  LABELS gl
  DISPLAY
  ENV ${KX_MESH_TEST_ENV})
target_include_directories(scene_mesh_nodes_gl_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/render)

# The sample's scenes show the sample's meshes.
if(TARGET scene_sample_test)
  target_sources(scene_sample_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo/mesh_content.cpp)
  target_link_libraries(scene_sample_test PRIVATE kx_mshfile)
endif()

# The sample's meshes and the nodes that show them (the builder lives in tools/mkdemo).
kx_add_test(scene_sample_meshes_test
  SOURCES test_sample_meshes.cpp
    ${CMAKE_SOURCE_DIR}/tools/mkdemo/mesh_content.cpp
    ${CMAKE_SOURCE_DIR}/tools/mkdemo/scene_content.cpp
    ${CMAKE_SOURCE_DIR}/tools/mkdemo/render_content.cpp
  LIBS kx_effects kx_scene kx_render kx_mshfile
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0")
target_include_directories(scene_sample_meshes_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo)
