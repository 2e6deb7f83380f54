# The distribution: the `dist` target (`make dist`) lays out dist/ in the build directory with
# the names the installer copies: the starter as qz.exe, qz.32, the help file, the interface
# pictures, emu387, qzconfig.exe, install, the text files of data/, the 30 video driver descriptors and
# the three sample images that tools/makesamples draws at build time.
#
# The same file is the script the target runs (cmake -P) to copy the files. SAMPLES may name
# another directory of sample images than BUILD/samples.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- script mode: BUILD, SOURCE and DIST come from the target's command line ------------------
  if(NOT BUILD OR NOT SOURCE OR NOT DIST)
    message(FATAL_ERROR "dist.cmake: BUILD, SOURCE and DIST must be given")
  endif()
  if(NOT SAMPLES)
    set(SAMPLES "${BUILD}/samples")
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
  ship("${BUILD}/qz.doc" qz.doc OPTIONAL)
  ship("${BUILD}/qzconfig" qzconfig.exe)
  # The installer lies beside the programs it copies, so that it runs from the distribution.
  ship("${BUILD}/install" install)
  foreach(text readme.txt demo.bat demo.mac)
    ship("${SOURCE}/data/${text}" ${text})
  endforeach()

  # The floating-point emulation and the video drivers of the DOS extender are descriptors here:
  # the starter reads a driver's backend and screen sizes; every host processor has its own
  # floating-point unit, so the emulation is noted and never needed. DOS text files.
  file(WRITE "${DIST}/emu387" "# QZ floating-point emulation\r\nemulation none\r\n")
  set(drivers
      "acumos.drv=ACUMOS" "aheada.drv=AHEAD A" "aheadb.drv=AHEAD B" "ati.drv=ATI" "atigupro.drv=ATIGUPRO"
      "atiultra.drv=ATI ULTRA" "ativga.drv=ATI VGA" "chips.drv=CHIPS & TECHNOLOGIES" "et3000.drv=ET3000"
      "et4000.drv=ET4000" "everex.drv=EVEREX" "genoa.drv=GENOA" "newss24x.drv=NEWSS24X" "oak.drv=OAK"
      "paradise.drv=PARADISE" "realtek.drv=REALTEK" "sparadis.drv=SPARADISE" "ss24x.drv=SS24X"
      "stdvga.drv=STANDARD VGA" "stealth.drv=STEALTH" "tr8900.drv=TRIDENT 8900" "trident.drv=TRIDENT"
      "tseng3k.drv=TSENG 3K" "tseng4k.drv=TSENG 4K" "vesa.drv=VESA" "vesanew.drv=VESA NEW" "video7.drv=VIDEO 7"
      "wd90c3x.drv=WESTERN DIGITAL 90C3X" "wdvanila.drv=WESTERN DIGITAL" "vga.drv=320x200x256 VGA")
  foreach(entry IN LISTS drivers)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} file)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 title)
    file(WRITE "${DIST}/${file}"
         "# QZ video driver: ${title}\r\nbackend sdl\r\nsizes 640x480 800x600 1024x768\r\n")
  endforeach()

  foreach(sample seashore.jpg neuron.i meteor.bmp)
    ship("${SAMPLES}/${sample}" ${sample})
  endforeach()
  message(STATUS "Distribution in ${DIST}")
  return()
endif()

# ---- configure mode: the sample generator and the dist target --------------------------------------
add_executable(makesamples tools/makesamples.cpp)
target_link_libraries(makesamples PRIVATE qz_formats)

set(QZ_SAMPLES_DIR ${CMAKE_BINARY_DIR}/samples)
set(QZ_SAMPLE_FILES ${QZ_SAMPLES_DIR}/seashore.jpg ${QZ_SAMPLES_DIR}/neuron.i ${QZ_SAMPLES_DIR}/meteor.bmp)
add_custom_command(
  OUTPUT ${QZ_SAMPLE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QZ_SAMPLES_DIR}
  COMMAND makesamples ${QZ_SAMPLES_DIR}
  DEPENDS makesamples
  COMMENT "Drawing the sample images")
# The samples are part of every build: session tests open them.
add_custom_target(qz_samples ALL DEPENDS ${QZ_SAMPLE_FILES})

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
  foreach(target qz qzconfig install_program qz_bitmaps qz_help)
    if(TARGET ${target})
      add_dependencies(dist ${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL qz_dist_dependencies)
