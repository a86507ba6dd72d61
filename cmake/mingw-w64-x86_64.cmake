# Cross-builds the x86-64 Windows executable with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Looked for here, so that a missing compiler stops the configure before CMake caches the flags
# of a compiler it could not find.
find_program(MINGW_W64_CXX x86_64-w64-mingw32-g++-posix)
if(NOT MINGW_W64_CXX)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix not found: install g++-mingw-w64-x86-64-posix")
endif()
set(CMAKE_CXX_COMPILER ${MINGW_W64_CXX})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in, so that the .exe runs on its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
