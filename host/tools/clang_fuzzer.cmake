# The fuzz targets are built with clang and libFuzzer by their own commands, whatever compiler
# CMake picked for the rest. murmuro_find_fuzz_compiler(OUT TARGET) sets OUT to clang++-14, or to
# nothing (with a status line naming TARGET) when it or its libFuzzer runtime is missing, so the
# target is skipped quietly.
function(murmuro_find_fuzz_compiler out target)
  set(${out} "" PARENT_SCOPE)
  find_program(CLANGXX clang++-14)
  if(NOT CLANGXX)
    message(STATUS "${target}: clang++-14 not found, fuzz target skipped")
    return()
  endif()
  execute_process(COMMAND ${CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
                  OUTPUT_VARIABLE fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(GLOB fuzzer_runtime_found /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT EXISTS "${fuzzer_runtime}" AND NOT fuzzer_runtime_found)
    message(STATUS "${target}: libFuzzer runtime not found, fuzz target skipped")
    return()
  endif()
  set(${out} ${CLANGXX} PARENT_SCOPE)
endfunction()

# murmuro_add_fuzzer(NAME COMPILER SOURCES ... [FLAGS ...] [LIBS ...] [DEPENDS ...] [SECONDS N]
#                    [RUN_ARGS ...]) builds bin/NAME with libFuzzer and the sanitizers from SOURCES
# and registers a short run of it from the seed corpus beside this list; new inputs go to a
# scratch corpus in the build tree. The runs share the lock of the other heavy tests.
function(murmuro_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "COMPILER;SECONDS" "SOURCES;FLAGS;LIBS;DEPENDS;RUN_ARGS")
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/bin/${name})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bin)
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${fuzz_COMPILER} -std=c++20 -g -O1 -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${CMAKE_SOURCE_DIR}/host ${fuzz_FLAGS} ${fuzz_SOURCES} ${fuzz_LIBS} -o ${binary}
    DEPENDS ${fuzz_SOURCES} ${fuzz_DEPENDS}
    COMMENT "Building the ${name} fuzzer with clang and the sanitizers"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${binary})

  set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  file(MAKE_DIRECTORY ${work_corpus})
  add_test(NAME ${name}
           COMMAND ${binary} -max_total_time=${fuzz_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${fuzz_RUN_ARGS}
                   ${work_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/seeds)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120 RESOURCE_LOCK cpu_heavy)
endfunction()
