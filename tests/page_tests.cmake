# The page: the library and its module built for WebAssembly by the web preset's toolchain into a
# folder of its own, their tests under Node, and the page in headless Chromium against the
# float-fractions built here, byte for byte.
option(QUOTIENT_SEARCH_WEB_TESTS "Build the page for WebAssembly and test it under Node and in Chromium" ON)
if(QUOTIENT_SEARCH_WEB_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_program(WEB_CXX clang++)
  find_program(WEB_LLD NAMES wasm-ld wasm-ld-19 wasm-ld-16 wasm-ld-14)
  find_program(WEB_AR NAMES llvm-ar llvm-ar-19 llvm-ar-16 llvm-ar-14)
  find_program(WEB_NODE NAMES node nodejs)
  find_program(WEB_CHROMIUM NAMES chromium chromium-browser)
  find_program(WEB_CHROMEDRIVER chromedriver)
  if(EXISTS /usr/lib/wasm32-wasi/libc.a)
    set(WEB_WASI_LIBC /usr/lib/wasm32-wasi/libc.a)
  endif()
  if(EXISTS /usr/lib/wasm32-wasi/libc++.a)
    set(WEB_LIBCXX /usr/lib/wasm32-wasi/libc++.a)
  endif()
  # Debian's python3 first, where python3-selenium puts the module.
  find_program(WEB_PYTHON python3 HINTS /usr/bin NO_DEFAULT_PATH)
  set(WEB_SELENIUM "")
  if(WEB_PYTHON)
    execute_process(COMMAND ${WEB_PYTHON} -c "import selenium" RESULT_VARIABLE no_selenium OUTPUT_QUIET ERROR_QUIET)
    if(no_selenium EQUAL 0)
      set(WEB_SELENIUM ${WEB_PYTHON})
    endif()
  endif()
  missing_tool(web_unavailable "The page's tests"
    WEB_CXX "clang++ not found (Debian: clang)"
    WEB_LLD "wasm-ld not found (Debian: lld)"
    WEB_AR "llvm-ar not found (Debian: llvm)"
    WEB_WASI_LIBC "wasi-libc not found (Debian: wasi-libc)"
    WEB_LIBCXX "libc++ for wasm32 not found (Debian: libc++-dev-wasm32 libclang-rt-dev-wasm32)"
    WEB_NODE "node not found (Debian: nodejs)"
    WEB_CHROMIUM "chromium not found (Debian: chromium)"
    WEB_CHROMEDRIVER "chromedriver not found (Debian: chromium-driver)"
    WEB_SELENIUM "python3 with selenium not found (Debian: python3-selenium)")
  if(web_unavailable STREQUAL "")
    include(ExternalProject)
    set(web_dir ${CMAKE_BINARY_DIR}/web)
    ExternalProject_Add(web_build
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${web_dir}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/wasm32-wasi.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DBUILD_TESTING=ON
        -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
                    ${CMAKE_COMMAND} --build . --parallel 8
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
    add_dependencies(float_fractions_tests web_build)
    add_test(NAME Web.UnderNode COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${web_dir} --output-on-failure -j 4)
    add_test(NAME Web.PageInChromium
      COMMAND ${WEB_SELENIUM} ${CMAKE_CURRENT_SOURCE_DIR}/web/page_test.py ${web_dir}/site
              $<TARGET_FILE:float-fractions> ${WEB_CHROMIUM} ${WEB_CHROMEDRIVER})
    set_tests_properties(Web.UnderNode Web.PageInChromium PROPERTIES COST 300 TIMEOUT 900)
  else()
    add_unavailable_test(Web.UnderNode "${web_unavailable}")
    add_unavailable_test(Web.PageInChromium "${web_unavailable}")
  endif()
endif()
