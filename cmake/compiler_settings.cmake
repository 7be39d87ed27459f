# SPDX-License-Identifier: MIT
# What every qxtidy target is compiled with: C++20 without extensions and
# the warnings, which QXTIDY_WERROR turns into errors. Set per target, so
# that nothing reaches a subproject such as GoogleTest.
option(QXTIDY_WERROR "Treat compiler warnings as errors" OFF)

function(qxtidy_compile_settings target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QXTIDY_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                             $<$<BOOL:${QXTIDY_WERROR}>:-Werror>)
  endif()
  if(WIN32)
    # <windows.h> without the min/max macros and the rarely used headers.
    target_compile_definitions(${target} PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN)
  endif()
endfunction()
