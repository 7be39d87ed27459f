# SPDX-License-Identifier: MIT
# What the Linux cross-builds share: Debian's cross compiler for
# QXTIDY_CROSS_TRIPLET, utf8proc from Debian's multiarch package for that
# architecture, and the programs run under QXTIDY_CROSS_EMULATOR. Included by
# the toolchain file of each architecture, which sets the three names first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${QXTIDY_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${QXTIDY_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QXTIDY_CROSS_TRIPLET}-g++)

# The target's libraries are in the multiarch folders of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QXTIDY_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QXTIDY_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The tests are linked against the target's C library as Debian installs it
# for the architecture, with its own C++ library inside, since Debian's
# libstdc++ for the target need not be installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")

set(CMAKE_CROSSCOMPILING_EMULATOR ${QXTIDY_CROSS_EMULATOR})
