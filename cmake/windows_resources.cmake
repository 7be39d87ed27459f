# SPDX-License-Identifier: MIT
# Compiles the resources into qxtidy.exe with windres: the version
# information that Explorer shows in the Properties, and the application
# manifest.
enable_language(RC)
file(STRINGS LICENSE QXTIDY_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(src/resources_windows.rc.in resources_windows.rc @ONLY)
target_sources(qxtidy PRIVATE ${PROJECT_BINARY_DIR}/resources_windows.rc)
# windres reads the manifest; a change to it must rebuild the resources.
set_source_files_properties(${PROJECT_BINARY_DIR}/resources_windows.rc PROPERTIES
                            OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/qxtidy.exe.manifest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
