# Cross build for 64-bit ARM (a Raspberry Pi's 64-bit system) on a Debian
# machine with multiarch: the cross compiler from crossbuild-essential-arm64,
# Qt and the other libraries as :arm64 packages beside the native ones, and
# Qt's host tools (moc) from the native Qt under QT_HOST_PATH.
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
# Programs built here run on this machine through qemu-user, named as the
# emulator because no binfmt handler is assumed to be registered: ctest, the
# test discovery and the tests that start a built program go through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Only the target's libraries and packages, from the multiarch folders; the
# native ones under /usr/lib/x86_64-linux-gnu are never taken by mistake.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /)
# The native pkg-config, reading the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

set(QT_HOST_PATH /usr CACHE PATH "Prefix of the native Qt whose tools (moc) the cross build runs")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The native Qt's CMake packages")

find_program(VARNIX_QEMU_AARCH64 qemu-aarch64-static)
if(VARNIX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNIX_QEMU_AARCH64} CACHE FILEPATH "Runs the arm64 programs here")
endif()
