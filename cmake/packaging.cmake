# SPDX-License-Identifier: MIT
# The install rules of the Linux build and the packages CPack makes from them:
# a Debian package that passes lintian, whose dependencies dpkg-shlibdeps
# computes from the binary, and a tarball to unpack into any prefix.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake)

set(QXTIDY_MAINTAINER "qxtidy developers <qxtidy@users.invalid>")

# Compressed as Debian wants its documentation: the most, without the name
# and time of the source, so that a rebuild gives the same bytes.
function(qxtidy_gzip source destination)
  execute_process(COMMAND gzip -9 -n -c "${source}" OUTPUT_FILE "${destination}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${result}")
  endif()
endfunction()

# What each component holds: `program` goes everywhere; `manual`, the
# manual pages, into the .deb, the tarball and a plain install; `docs` into
# the tarball and a plain install; `debian` into the .deb only, whose
# copyright file already carries the licence; `nas` into a NAS tarball only.
install(TARGETS qxtidy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# The manual pages (cmake/manual_pages.cmake), compressed as they are made.
set(compressed_pages "")
foreach(language IN ITEMS "" ja/)
  set(page ${PROJECT_BINARY_DIR}/man/${language}qxtidy.1)
  add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9 -n -k -f ${page} DEPENDS ${page} VERBATIM)
  list(APPEND compressed_pages ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}man1 COMPONENT manual)
endforeach()
add_custom_target(compressed_manual_pages ALL DEPENDS ${compressed_pages})
add_dependencies(compressed_manual_pages manual_pages)

install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)

# What a NAS tarball holds beside the program, at its top: a NAS has no man
# and no browser for the README's links, so the manual as plain UTF-8 text
# in both languages, a README that needs no other file, and the licence.
if(QXTIDY_LINK STREQUAL "static")
  include(${CMAKE_CURRENT_LIST_DIR}/manual_texts.cmake)
  qxtidy_manual_text(ja/ man qxtidy-ja.txt OFF)
  qxtidy_manual_text("" man qxtidy-en.txt OFF)
  install(FILES ${PROJECT_BINARY_DIR}/README-nas.txt DESTINATION . RENAME README.txt
          COMPONENT nas EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/qxtidy-ja.txt ${PROJECT_BINARY_DIR}/qxtidy-en.txt LICENSE
          DESTINATION . COMPONENT nas EXCLUDE_FROM_ALL)
  set(CPACK_QXTIDY_NAS ON)
endif()

# The copyright file in Debian's machine-readable form, made from LICENSE:
# its copyright line, then the permission text indented one space, "."
# standing for an empty line.
function(qxtidy_debian_copyright license_file destination)
  file(READ ${license_file} license)
  string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)\n\n" copyright_line "${license}")
  set(holder "${CMAKE_MATCH_1}")
  string(FIND "${license}" "${copyright_line}" at)
  string(LENGTH "${copyright_line}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${license}" ${at} -1 permission)
  string(STRIP "${permission}" permission)
  string(REPLACE "\n\n" "\n.\n" permission "${permission}")
  string(REPLACE "\n" "\n " permission "${permission}")
  file(WRITE ${destination}
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PROJECT_NAME}\n"
       "Upstream-Contact: ${QXTIDY_MAINTAINER}\n\n"
       "Files: *\n"
       "Copyright: ${holder}\n"
       "License: Expat\n"
       " ${permission}\n")
endfunction()

qxtidy_debian_copyright(LICENSE ${PROJECT_BINARY_DIR}/debian/copyright)
qxtidy_debian_changelog(CHANGELOG.md ${PROJECT_BINARY_DIR}/debian/changelog)
qxtidy_gzip(${PROJECT_BINARY_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE CHANGELOG.md)

install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME qxtidy)
set(CPACK_PACKAGE_VENDOR "qxtidy developers")
set(CPACK_PACKAGE_CONTACT "${QXTIDY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qxtidy)
set(CPACK_STRIP_FILES ON)
if(QXTIDY_LINK STREQUAL "static")
  # A static program goes to a NAS as a tarball of its own, named by its
  # processor as uname -m and Debian know it: no .deb.
  # A cross-build's toolchain file names its architecture (armhf, armel).
  if(NOT QXTIDY_ARCHIVE_ARCH)
    set(QXTIDY_ARCHIVE_ARCH ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${QXTIDY_ARCHIVE_ARCH})
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
# One package of each kind, holding the components that
# cmake/package_components.cmake names for it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_components.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description, under the summary of project(); CPack indents
# each line by one space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Run in the directory of a video collection, qxtidy finds the entries of
qx_flv_list.dat whose video is gone from movie/, removes their thumbnails
from pic/ and replaces the list with one without those lines. The list is
replaced in one step, so that it is never lost or left half written, and
every step is reported on the console in Japanese.")

include(CPack)
