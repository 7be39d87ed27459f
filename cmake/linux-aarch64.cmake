# SPDX-License-Identifier: MIT
# Cross-builds the Linux program for aarch64 (libutf8proc-dev:arm64); its
# programs run under qemu-aarch64-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QXTIDY_CROSS_TRIPLET aarch64-linux-gnu)
set(QXTIDY_CROSS_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
