# The Debian package (`make package`): the distribution under /usr/lib/qz, with the starter, the
# configuration program and the installer on the PATH as qz, qzconfig and qz-install (the
# system's own /usr/bin/install must stay coreutils'). The programs find qz.32, qz.hlp, the
# bitmaps, the samples and the demo beside themselves, so they work from any directory. The
# menu entry, the icon and the manual pages come from data/desktop.
#
# The distribution copied is build/dist, or the directory QZ_PACKAGE_DIST names when cpack runs
# (the package test lays one out of its own).
# CPack runs cmake/package_files.cmake as its install step: plain install() rules would make
# CMake generate a target named install, which is the installer program's name here.
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_files.cmake.in ${CMAKE_BINARY_DIR}/package_files.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${CMAKE_BINARY_DIR}/package_files.cmake)
set(CPACK_INSTALL_CMAKE_PROJECTS "")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qz)
set(CPACK_PACKAGE_VERSION 1.0.0)
# The maintainer as Debian writes one: a name and an address (a setting, for whoever ships it).
set(QZ_PACKAGE_MAINTAINER "The QZ developers <qz-developers@example.org>" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_CONTACT "${QZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Interactive image viewer and image-processing workbench")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QZ opens native QZ images, GIF, BMP, PCX, TIFF, JPEG and PNG files,\n shows them in windows, transforms them, plays image stacks as movies,\n converts files and runs macros, interactively or as a batch tool.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qz.32 loads the SDL library when it opens a window and libtiff when it first reads a TIFF
# file that needs it (it links neither), which the shared library dependencies found by
# dpkg-shlibdeps cannot show. Debian names a library's package after its SONAME.
string(REGEX REPLACE "^lib(.*)\\.so\\.(.*)$" "lib\\1\\2" QZ_TIFF_PACKAGE "${QZ_TIFF_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, ${QZ_TIFF_PACKAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
