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
