# Mesh-deforming controllers. Nodes and controllers hold each other (no leak
# detection).
kx_add_test(scene_deformers_test
  SOURCES test_deformers.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0")
