# Face-editing and lagging mesh controllers. Nodes and controllers hold each
# other (a designed cycle): no leak detection.
kx_add_test(scene_mesh_edit_test
  SOURCES test_mesh_edit.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0")
