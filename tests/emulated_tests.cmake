# Older x86-64 CPUs, emulated by qemu-user: each model must choose the kernel it can run, pass the
# quick kernel tests, and print the whole answer. The emulator has no AVX-512, so it shows the
# paths below it; one full run of the program each, in parallel with the other tests.
option(QUOTIENT_SEARCH_EMULATED_TESTS "Run the program and the quick kernel tests on older x86-64 CPUs under qemu-user" ON)
if(QUOTIENT_SEARCH_EMULATED_TESTS AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  find_program(QEMU_X86_64 qemu-x86_64)
  missing_tool(unavailable "The tests on emulated x86-64 CPUs"
    QEMU_X86_64 "qemu-x86_64 not found (Debian: qemu-user)")
  add_program_tests(emulated_program_tests "$<TARGET_FILE:quotient-search>" "${QEMU_X86_64}" "\\n" "" "${unavailable}")
  add_dependencies(emulated_program_tests quotient-search)
  # Each model, as qemu names it, and the kernel it must get: SSE4.2 but no AVX; AVX but no AVX2;
  # AVX2. The features qemu cannot emulate are taken off, or it warns about each on standard
  # error, where the program must write nothing.
  foreach(model_kernel
      Nehalem/Nehalem/sse2-screen
      SandyBridge/SandyBridge,-x2apic,-tsc-deadline/sse2-screen
      Haswell/Haswell-noTSX,-pcid,-x2apic,-tsc-deadline,-invpcid/avx2-screen)
    string(REPLACE "/" ";" model_kernel ${model_kernel})
    list(GET model_kernel 0 model)
    list(GET model_kernel 1 cpu)
    list(GET model_kernel 2 kernel)
    add_test(NAME Emulated.${model}.Program COMMAND emulated_program_tests --gtest_filter=Program.PrintsEveryMatchAndSucceeds)
    # qemu-user takes its CPU model from QEMU_CPU, which the program tests pass on to it.
    # The longest tests: a high cost starts them first.
    set_tests_properties(Emulated.${model}.Program PROPERTIES ENVIRONMENT QEMU_CPU=${cpu}
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" COST 1000)
    add_emulated_search_tests(Emulated.${model} "${QEMU_X86_64};-cpu;${cpu}" $<TARGET_FILE:search_tests>
                              "${QUICK_SEARCH_TESTS}" $<TARGET_FILE:chosen_kernel> ${kernel} "${unavailable}")
  endforeach()
endif()
