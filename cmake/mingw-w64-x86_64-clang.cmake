# Cross-builds the x86-64 Windows executable with Debian's clang for the MinGW-w64 target, on the
# MinGW-w64 runtime of g++-mingw-w64-x86-64-posix, as llvm-mingw and MSYS2's CLANG64 build it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Looked for here, so that a missing compiler stops the configure before CMake caches the flags
# of a compiler it could not find.
find_program(MINGW_W64_CLANG_CXX clang++)
file(GLOB mingw_w64_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
if(NOT MINGW_W64_CLANG_CXX OR NOT mingw_w64_gcc_dirs)
  message(FATAL_ERROR "clang++ and MinGW-w64's C++ library are needed: install clang and g++-mingw-w64-x86-64-posix")
endif()
set(CMAKE_CXX_COMPILER ${MINGW_W64_CLANG_CXX})
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Clang finds MinGW-w64's C headers and libraries itself, but not the C++ library of Debian's
# MinGW-w64 GCC, whose folder is named for its version and threads (12-posix): it is named here.
list(SORT mingw_w64_gcc_dirs COMPARE NATURAL)
list(GET mingw_w64_gcc_dirs -1 gcc_dir)
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${gcc_dir}/include/c++ -isystem ${gcc_dir}/include/c++/x86_64-w64-mingw32 -isystem ${gcc_dir}/include/c++/backward")
# libgcc, libstdc++ and winpthread linked in, so that the .exe runs on its own (CMakeLists.txt
# names winpthread after the other two, as Clang's driver does not).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${gcc_dir}")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
