# The help file: tools/makehelp compiles data/help.txt into the binary "qz.hlp" beside qz.32,
# and writes the same text as the manual "qz.doc".
# A dangling link or a line too long for the help window stops the build.
add_executable(makehelp tools/makehelp.cpp)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/qz.hlp
  COMMAND makehelp ${CMAKE_SOURCE_DIR}/data/help.txt ${CMAKE_BINARY_DIR}/qz.hlp
  DEPENDS makehelp ${CMAKE_SOURCE_DIR}/data/help.txt
  COMMENT "Compiling the help file")
# The same text as the manual of the distribution, "qz.doc".
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/qz.doc
  COMMAND makehelp --text ${CMAKE_SOURCE_DIR}/data/help.txt ${CMAKE_BINARY_DIR}/qz.doc
  DEPENDS makehelp ${CMAKE_SOURCE_DIR}/data/help.txt
  COMMENT "Writing the manual")
add_custom_target(qz_help ALL DEPENDS ${CMAKE_BINARY_DIR}/qz.hlp ${CMAKE_BINARY_DIR}/qz.doc)
