# Cross-builds for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu, linked statically so that
# qemu-aarch64 (Debian: qemu-user) runs the programs without an Arm sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# Looked for here, so that a missing compiler stops the configure before CMake caches the flags
# of a compiler it could not find.
find_program(AARCH64_CXX aarch64-linux-gnu-g++)
if(NOT AARCH64_CXX)
  message(FATAL_ERROR "aarch64-linux-gnu-g++ not found: install g++-aarch64-linux-gnu")
endif()
set(CMAKE_CXX_COMPILER ${AARCH64_CXX})

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs built here are run through the emulator, where one is installed.
find_program(QEMU_AARCH64 qemu-aarch64)
if(QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
endif()
