# SPDX-License-Identifier: MIT
# Read by CPack for each package it makes. The .deb holds Debian's copyright
# file and changelog, which carry the licence and the history; the tarball
# holds LICENSE and README.md instead, as a plain install does, in a folder
# of its own (qxtidy-<version>-Linux), which a .deb must not have. A NAS
# tarball holds the files cmake/packaging.cmake names for a NAS instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program manual debian)
elseif(CPACK_QXTIDY_NAS)
  set(CPACK_COMPONENTS_ALL program nas)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_COMPONENTS_ALL program manual docs)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
