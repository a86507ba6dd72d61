# Builds the library and the page's module for WebAssembly (wasm32-wasi) with Debian's clang,
# lld and llvm-ar, on wasi-libc, libc++ and compiler-rt for wasm32 (Debian: clang lld llvm
# wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32). The module runs in a browser's worker and
# under Node.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

# Looked for here, so that a missing tool stops the configure before CMake caches the flags of a
# compiler it could not use.
find_program(WASM_CXX NAMES clang++ clang++-19 clang++-16 clang++-14)
find_program(WASM_LLD NAMES wasm-ld wasm-ld-19 wasm-ld-16 wasm-ld-14)
# GNU ar cannot index WebAssembly objects, and wasm-ld takes no archive without an index.
find_program(WASM_AR NAMES llvm-ar llvm-ar-19 llvm-ar-16 llvm-ar-14)
find_program(WASM_RANLIB NAMES llvm-ranlib llvm-ranlib-19 llvm-ranlib-16 llvm-ranlib-14)
if(NOT WASM_CXX OR NOT WASM_LLD OR NOT WASM_AR OR NOT WASM_RANLIB)
  message(FATAL_ERROR "clang++, wasm-ld and llvm-ar not all found: install clang, lld and llvm")
endif()
set(CMAKE_AR ${WASM_AR} CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${WASM_RANLIB} CACHE FILEPATH "" FORCE)
if(NOT EXISTS /usr/lib/wasm32-wasi/libc.a OR NOT EXISTS /usr/lib/wasm32-wasi/libc++.a)
  message(FATAL_ERROR "wasi-libc or libc++ for wasm32 not found: install wasi-libc and libc++-dev-wasm32")
endif()
set(CMAKE_CXX_COMPILER ${WASM_CXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
# 128-bit SIMD, which every browser that runs the page has; no exceptions, which wasm32's libc++
# is built without.
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -fno-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built here are WASI commands, run by Node.
find_program(WASM_NODE NAMES node nodejs)
if(WASM_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WASM_NODE};${CMAKE_CURRENT_LIST_DIR}/../tests/web/run_wasi.mjs)
endif()
