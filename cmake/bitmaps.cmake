# The interface pictures: tools/makebitmaps compiles data/bitmaps.txt into the binary file
# "bitmaps" beside qz.32.
add_executable(makebitmaps tools/makebitmaps.cpp)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/bitmaps
  COMMAND makebitmaps ${CMAKE_SOURCE_DIR}/data/bitmaps.txt ${CMAKE_BINARY_DIR}/bitmaps
  DEPENDS makebitmaps ${CMAKE_SOURCE_DIR}/data/bitmaps.txt
  COMMENT "Compiling the interface bitmaps")
add_custom_target(qz_bitmaps ALL DEPENDS ${CMAKE_BINARY_DIR}/bitmaps)
