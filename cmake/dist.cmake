# The distribution: the `dist` target (`make dist`) lays out dist/ in the build directory with
# the starter as qz.exe, qz.32, the interface pictures, the help file, qzconfig.exe, the text
# files of data/ and the three sample images that tools/makesamples draws at build time.
#
# The same file is the script the target runs (cmake -P) to copy the files.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- script mode: BUILD, SOURCE and DIST come from the target's command line ------------------
  if(NOT BUILD OR NOT SOURCE OR NOT DIST)
    message(FATAL_ERROR "dist.cmake: BUILD, SOURCE and DIST must be given")
  endif()
  file(REMOVE_RECURSE "${DIST}")
  file(MAKE_DIRECTORY "${DIST}")

  # ship(FROM TO [OPTIONAL]): copies FROM into dist/ as TO, keeping its permissions; a missing
  # file stops the build unless OPTIONAL.
  function(ship from to)
    if(NOT EXISTS "${from}")
      if(ARGV2 STREQUAL "OPTIONAL")
        return()
      endif()
      message(FATAL_ERROR "dist: ${from} is missing")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E copy "${from}" "${DIST}/${to}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dist: can't copy ${from}")
    endif()
  endfunction()

  ship("${BUILD}/qz" qz.exe)
  ship("${BUILD}/qz.32" qz.32)
  ship("${BUILD}/bitmaps" bitmaps OPTIONAL)
  ship("${BUILD}/qz.hlp" qz.hlp OPTIONAL)
  ship("${BUILD}/qzconfig" qzconfig.exe OPTIONAL)
  foreach(text readme.txt demo.bat demo.mac)
    ship("${SOURCE}/data/${text}" ${text})
  endforeach()
  foreach(sample seashore.jpg neuron.i meteor.bmp)
    ship("${BUILD}/samples/${sample}" ${sample})
  endforeach()
  message(STATUS "Distribution in ${DIST}")
  return()
endif()

# ---- configure mode: the sample generator and the dist target --------------------------------------
add_executable(makesamples tools/makesamples.cpp)
target_link_libraries(makesamples PRIVATE qzlib)

set(QZ_SAMPLES_DIR ${CMAKE_BINARY_DIR}/samples)
set(QZ_SAMPLE_FILES ${QZ_SAMPLES_DIR}/seashore.jpg ${QZ_SAMPLES_DIR}/neuron.i ${QZ_SAMPLES_DIR}/meteor.bmp)
add_custom_command(
  OUTPUT ${QZ_SAMPLE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QZ_SAMPLES_DIR}
  COMMAND makesamples ${QZ_SAMPLES_DIR}
  DEPENDS makesamples
  COMMENT "Drawing the sample images")
add_custom_target(qz_samples DEPENDS ${QZ_SAMPLE_FILES})

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_SOURCE_DIR}
          -DDIST=${CMAKE_BINARY_DIR}/dist -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${QZ_SAMPLE_FILES} ${CMAKE_SOURCE_DIR}/data/readme.txt ${CMAKE_SOURCE_DIR}/data/demo.bat
          ${CMAKE_SOURCE_DIR}/data/demo.mac
  COMMENT "Laying out the distribution in dist/"
  VERBATIM)
add_dependencies(dist qz_samples qz.32)

# The programs and data files that other parts of the build may define after this file.
function(qz_dist_dependencies)
  foreach(target qz qzconfig qz_bitmaps qz_help)
    if(TARGET ${target})
      add_dependencies(dist ${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL qz_dist_dependencies)
