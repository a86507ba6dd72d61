# The AArch64 build, cross-compiled from the same sources and run under qemu-aarch64: the quick
# search tests, the kernel it chooses, and one full run of the program through the program tests,
# with qemu as the launcher. Emulation says nothing of speed, only of what is computed.
option(QUOTIENT_SEARCH_AARCH64_TESTS "Cross-build for AArch64 and test it under qemu-aarch64" ON)
if(QUOTIENT_SEARCH_AARCH64_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_program(AARCH64_CXX aarch64-linux-gnu-g++)
  find_program(QEMU_AARCH64 qemu-aarch64)
  set(aarch64_dir ${CMAKE_BINARY_DIR}/aarch64)
  missing_tool(unavailable "The AArch64 tests"
    AARCH64_CXX "aarch64-linux-gnu-g++ not found (Debian: g++-aarch64-linux-gnu)"
    QEMU_AARCH64 "qemu-aarch64 not found (Debian: qemu-user)")
  add_program_tests(aarch64_program_tests "${aarch64_dir}/quotient-search" "${QEMU_AARCH64}" "\\n" ""
                    "${unavailable}")
  add_test(NAME AArch64.Program COMMAND aarch64_program_tests --gtest_filter=Program.PrintsEveryMatchAndSucceeds)
  # float-fractions on emulated AArch64, threads included.
  add_float_fractions_tests(aarch64_float_fractions_tests "${aarch64_dir}/float-fractions"
                            "${aarch64_dir}/quotient-search" "${QEMU_AARCH64}" "\\n" "" "${unavailable}")
  add_test(NAME AArch64.FloatFractions COMMAND aarch64_float_fractions_tests
           --gtest_filter=*AnswersEveryForm*:*SameBytesForEveryNumberOfThreads*:*RangesPutTogether*)
  set_tests_properties(AArch64.FloatFractions PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" COST 1500)
  # Every format's NEON kernels against numpy, on the quick cases.
  if(unavailable STREQUAL "" AND peers_unavailable STREQUAL "")
    add_test(NAME AArch64.FloatFractions.SearchesEveryFormatAsItsPeersDo
      COMMAND ${NUMPY_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/format_peers_test.py --quick ${QEMU_AARCH64}
              ${aarch64_dir}/float-fractions)
    set_tests_properties(AArch64.FloatFractions.SearchesEveryFormatAsItsPeersDo PROPERTIES TIMEOUT 600 COST 300)
  endif()
  set_tests_properties(AArch64.Program PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" COST 2000)
  if(unavailable STREQUAL "")
    include(ExternalProject)
    ExternalProject_Add(aarch64_build
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${aarch64_dir}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DBUILD_TESTING=ON
        -DQUOTIENT_SEARCH_WINDOWS_TESTS=OFF
        -DQUOTIENT_SEARCH_EMULATED_TESTS=OFF
        -DQUOTIENT_SEARCH_AARCH64_TESTS=OFF
        -DQUOTIENT_SEARCH_FLAG_TESTS=OFF
        -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      # Only what the tests run; with jobs of its own, as a nested make cannot share its parent's,
      # and as a make of its own, which does not announce each folder it enters.
      BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
                    ${CMAKE_COMMAND} --build . --target quotient-search float-fractions search_tests chosen_kernel
                    --parallel 8
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${aarch64_dir}/quotient-search ${aarch64_dir}/float-fractions ${aarch64_dir}/tests/search_tests
                       ${aarch64_dir}/tests/chosen_kernel)
    add_dependencies(aarch64_program_tests aarch64_build)
    add_dependencies(aarch64_float_fractions_tests aarch64_build)
  endif()
  add_emulated_search_tests(AArch64 "${QEMU_AARCH64}" ${aarch64_dir}/tests/search_tests
                            "${AARCH64_QUICK_SEARCH_TESTS}" ${aarch64_dir}/tests/chosen_kernel neon-screen
                            "${unavailable}")
endif()
