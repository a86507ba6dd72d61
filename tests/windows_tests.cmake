# The Windows executable, cross-built from the same sources, run by the same tests under Wine.
option(QUOTIENT_SEARCH_WINDOWS_TESTS "Cross-build quotient-search.exe with MinGW-w64 and test it under Wine" ON)
if(QUOTIENT_SEARCH_WINDOWS_TESTS)
  find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
  find_program(WINE NAMES wine64 wine PATHS /usr/lib/wine)
  find_program(WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine)
  set(windows_dir ${CMAKE_BINARY_DIR}/windows)
  set(windows_exe ${windows_dir}/quotient-search.exe)
  set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
  missing_tool(unavailable "The Windows tests"
    MINGW_CXX "x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64-posix)"
    WINE "wine64 not found (Debian: wine64)"
    WINESERVER "wineserver not found (Debian: wine64)")
  add_program_tests(windows_program_tests "${windows_exe}" "${WINE}" "\\r\\n" "${wine_prefix}" "${unavailable}")
  add_float_fractions_tests(windows_float_fractions_tests "${windows_dir}/float-fractions.exe" "${windows_exe}"
                            "${WINE}" "\\r\\n" "${wine_prefix}" "${unavailable}")

  # The program as a Windows user gets it, cross-built with a toolchain file of cmake/ into a
  # folder of its own, before the tests that run it.
  include(ExternalProject)
  function(add_windows_executable target toolchain folder tests)
    ExternalProject_Add(${target}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${folder}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
        -DCMAKE_BUILD_TYPE=Release
        -DBUILD_TESTING=OFF
        -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${folder}/quotient-search.exe ${folder}/float-fractions.exe)
    foreach(test_target IN LISTS tests)
      add_dependencies(${test_target} ${target})
    endforeach()
  endfunction()

  if(unavailable STREQUAL "")
    add_windows_executable(windows_executable mingw-w64-x86_64.cmake ${windows_dir}
                           "windows_program_tests;windows_float_fractions_tests")

    # A fresh prefix for each test run, made before the tests so that what Wine says while it
    # makes one does not land in a test's standard error.
    # Its runtime folder, which a desktop session would give it, is the prefix's name with -runtime.
    # Its server runs from before the first test to after the last: left to itself, it exits a
    # few seconds after its last client, and a client that starts just then has its connection
    # reset ("wine client error: ... Connection reset by peer"), as a loaded machine showed.
    add_test(NAME windows_wine_prefix
      COMMAND sh -c "rm -rf \"$1\" \"$1-runtime\" && mkdir -m 700 \"$1-runtime\" && mkdir \"$1\" &&
                     export XDG_RUNTIME_DIR=\"$1-runtime\" WINEPREFIX=\"$1\" WINEDEBUG=-all &&
                     \"$3\" -p >/dev/null 2>&1 && \"$2\" wineboot --init >/dev/null 2>&1"
              sh ${wine_prefix} ${WINE} ${WINESERVER})
    set_tests_properties(windows_wine_prefix PROPERTIES FIXTURES_SETUP wine RESOURCE_LOCK wine)
    add_test(NAME windows_wine_server_stop
      COMMAND sh -c "XDG_RUNTIME_DIR=\"$1-runtime\" WINEPREFIX=\"$1\" \"$2\" -k >/dev/null 2>&1; exit 0"
              sh ${wine_prefix} ${WINESERVER})
    set_tests_properties(windows_wine_server_stop PROPERTIES FIXTURES_CLEANUP wine RESOURCE_LOCK wine)
  endif()
  # The version resource and the manifest, read back by pefile. Debian's python3 first, where
  # python3-pefile puts the module, ahead of any other python3 on the PATH.
  find_program(PYTHON3_FOR_PEFILE python3 HINTS /usr/bin)
  set(PEFILE_PYTHON "")
  if(PYTHON3_FOR_PEFILE)
    execute_process(COMMAND ${PYTHON3_FOR_PEFILE} -c "import pefile" RESULT_VARIABLE no_pefile
                    OUTPUT_QUIET ERROR_QUIET)
    if(no_pefile EQUAL 0)
      set(PEFILE_PYTHON ${PYTHON3_FOR_PEFILE})
    endif()
  endif()
  missing_tool(resources_unavailable "The test of the .exe's version resource and manifest"
    MINGW_CXX "x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64-posix)"
    PEFILE_PYTHON "python3 with pefile not found (Debian: python3-pefile)")
  if(resources_unavailable STREQUAL "" AND unavailable STREQUAL "")
    add_test(NAME Windows.Executable.HasItsVersionResourceAndManifest
      COMMAND ${PEFILE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/windows_resources_test.py ${windows_exe} ${PROJECT_VERSION})
    add_test(NAME Windows.FloatFractionsExecutable.HasItsVersionResourceAndManifest
      COMMAND ${PEFILE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/windows_resources_test.py ${windows_dir}/float-fractions.exe
              ${PROJECT_VERSION})
  else()
    add_unavailable_test(Windows.Executable.HasItsVersionResourceAndManifest "${resources_unavailable}${unavailable}")
    add_unavailable_test(Windows.FloatFractionsExecutable.HasItsVersionResourceAndManifest
                         "${resources_unavailable}${unavailable}")
  endif()
  # The Windows configure run before MinGW-w64 was installed, then after.
  if(MINGW_CXX)
    add_test(NAME Windows.Configure.OptimisedAfterTheCompilerWasMissing
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/configure_test.sh windows-after-missing-compiler
              ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/configure-windows)
  else()
    add_unavailable_test(Windows.Configure.OptimisedAfterTheCompilerWasMissing "${unavailable}")
  endif()
  # The same program built by Clang for the MinGW-w64 target, as llvm-mingw and MSYS2's CLANG64
  # build it, run by the same tests.
  find_program(CLANG_CXX_FOR_WINDOWS clang++)
  set(windows_clang_dir ${CMAKE_BINARY_DIR}/windows-clang)
  missing_tool(clang_unavailable "The Windows tests of the Clang build"
    MINGW_CXX "x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64-posix)"
    CLANG_CXX_FOR_WINDOWS "clang++ not found (Debian: clang)"
    WINE "wine64 not found (Debian: wine64)")
  add_program_tests(windows_clang_program_tests "${windows_clang_dir}/quotient-search.exe" "${WINE}" "\\r\\n"
                    "${wine_prefix}" "${clang_unavailable}")
  if(clang_unavailable STREQUAL "")
    add_windows_executable(windows_clang_executable mingw-w64-x86_64-clang.cmake ${windows_clang_dir}
                           windows_clang_program_tests)
  endif()
  # --describe under Wine, on the table of chosen values.
  if(unavailable STREQUAL "" AND FIGURE_PYTHON)
    add_test(NAME Windows.FloatFractions.DescribesValuesAsExactArithmeticDoes
      COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} WINEDEBUG=-all XDG_RUNTIME_DIR=${wine_prefix}-runtime
              ${FIGURE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/describe_test.py --quick ${WINE}
              ${windows_dir}/float-fractions.exe)
    set_tests_properties(Windows.FloatFractions.DescribesValuesAsExactArithmeticDoes
      PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine)
  endif()
  # Every format under Wine, against numpy, on the quick cases.
  if(unavailable STREQUAL "" AND peers_unavailable STREQUAL "")
    add_test(NAME Windows.FloatFractions.SearchesEveryFormatAsItsPeersDo
      COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} WINEDEBUG=-all XDG_RUNTIME_DIR=${wine_prefix}-runtime
              ${NUMPY_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/format_peers_test.py --quick ${WINE}
              ${windows_dir}/float-fractions.exe)
    set_tests_properties(Windows.FloatFractions.SearchesEveryFormatAsItsPeersDo
      PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 600)
  endif()
  # float-fractions under Wine: but for the signals and the terminal, which are Linux's here, and
  # LD_PRELOAD and ulimit, which reach native programs only.
  gtest_discover_tests(windows_float_fractions_tests TEST_PREFIX "Windows."
    TEST_FILTER "-*Sigpipe*:*Interrupted*:*Progress*:*Terminal*:*RunsOut*:*CanStart*:*FileSizeLimit*"
    PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 300)
  # Windows has no SIGPIPE, and its stack is not set by ulimit.
  foreach(tests_prefix windows_program_tests/Windows windows_clang_program_tests/WindowsClang)
    string(REPLACE "/" ";" tests_prefix ${tests_prefix})
    list(GET tests_prefix 0 tests)
    list(GET tests_prefix 1 prefix)
    gtest_discover_tests(${tests} TEST_PREFIX "${prefix}." TEST_FILTER "-*Sigpipe*:*SmallStack*"
      PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" FIXTURES_REQUIRED wine RESOURCE_LOCK wine)
  endforeach()
endif()
