# The fuzz targets (included by CMakeLists.txt in a tree configured with QZ_FUZZ=ON and clang):
# one libFuzzer program per input the program parses, build-fuzz/fuzz/<name>_fuzz, each linked
# to the lowest layer it needs, and make_corpus, which writes their seeds.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QZ_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()

include(${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
set(QZ_FUZZ_NAMES "")
foreach(entry ${QZ_FUZZ_TARGETS})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 layer)
  add_executable(${name}_fuzz ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  target_link_libraries(${name}_fuzz PRIVATE qz_${layer})
  target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  list(APPEND QZ_FUZZ_NAMES ${name})
endforeach()
string(REPLACE ";" " " QZ_FUZZ_NAMES "${QZ_FUZZ_NAMES}")
file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${QZ_FUZZ_NAMES}\n")

add_executable(make_corpus ${CMAKE_SOURCE_DIR}/fuzz/make_corpus.cpp)
# The seeds of the TIFF target are written through libtiff, which the layers do not link.
target_link_libraries(make_corpus PRIVATE qz_formats TIFF::TIFF)
set_target_properties(make_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

add_custom_target(fuzz_targets DEPENDS make_corpus qz_help qz_bitmaps)
foreach(name ${QZ_FUZZ_TARGETS})
  string(REGEX REPLACE "=.*" "" target ${name})
  add_dependencies(fuzz_targets ${target}_fuzz)
endforeach()
