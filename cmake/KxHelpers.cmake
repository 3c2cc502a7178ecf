# Adds every direct sub-folder of DIR that has a CMakeLists.txt, in name order.
function(kx_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# kx_add_test(NAME SOURCES... LIBS libs... [LABELS label] [ENV VAR=value...] [DISPLAY])
# One GoogleTest executable; each test case becomes a CTest test. The ENV
# entries are set for the discovery run and every test run. DISPLAY marks
# tests that open windows on the X display: they take turns, so focus changes
# and synthetic input of one never reach another. Every test sees TEST_TMPDIR,
# this build's own temp folder, and makes its scratch folders under it
# (tests/scratch_dir.h), never fixed names in the shared temp folder.
set(KX_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${KX_TEST_TMPDIR})
# KX_TEST_COMPILE_OPTIONS: options for the test executables' own sources
# only, after the build type's (CI passes -O1: the code under test keeps its
# optimisation, the test code builds in half the time).
set(KX_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for the test executables' own sources")
function(kx_add_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(KX_TEST_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${KX_TEST_COMPILE_OPTIONS})
  endif()
  set(props ENVIRONMENT "TEST_TMPDIR=${KX_TEST_TMPDIR}")
  # The discovery script flattens list-valued properties, so labels are joined
  # into one and the environment travels as a launcher in front of the test.
  if(T_LABELS)
    list(JOIN T_LABELS "-" label)
    list(APPEND props LABELS "${label}")
  endif()
  if(T_DISPLAY)
    list(APPEND props RESOURCE_LOCK x_display)
  endif()
  if(T_ENV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${T_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 300 ${props})
endfunction()
