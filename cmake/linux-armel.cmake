# SPDX-License-Identifier: MIT
# Cross-builds the Linux program for armel, ARMv5TE with soft floating point
# as older Marvell NAS have it (uname -m: armv5tel), against
# libutf8proc-dev:armel; its programs run under qemu-arm-static.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QXTIDY_ARCHIVE_ARCH armel)
set(QXTIDY_CROSS_TRIPLET arm-linux-gnueabi)
set(QXTIDY_CROSS_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
