# SPDX-License-Identifier: MIT
# Cross-builds the Linux program for armhf (libutf8proc-dev:armhf); its
# programs run under qemu-arm-static.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QXTIDY_ARCHIVE_ARCH armhf)
set(QXTIDY_CROSS_TRIPLET arm-linux-gnueabihf)
set(QXTIDY_CROSS_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
