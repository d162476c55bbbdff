# A tool built on the library store's own sources, compiled in with optimisation whatever the
# build type. murmuro_add_library_tool(NAME SOURCE LEVEL) adds executable NAME from SOURCE and
# the store at LEVEL (-O2, -O3). The export names its files by the Markdown folder's rule, so the
# folder's name and front-matter files come too.
function(murmuro_add_library_tool name source level)
  file(GLOB library_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/core/library/*.cpp)
  add_executable(
    ${name}
    ${source}
    ${library_sources}
    ${CMAKE_SOURCE_DIR}/host/core/json_wire.cpp
    ${CMAKE_SOURCE_DIR}/host/core/mirror/file_names.cpp
    ${CMAKE_SOURCE_DIR}/host/core/mirror/front_matter.cpp
    ${CMAKE_SOURCE_DIR}/host/core/platform/files_posix.cpp
    ${CMAKE_SOURCE_DIR}/host/core/platform/text_check.cpp
    ${CMAKE_SOURCE_DIR}/host/core/platform/text_check_simdjson.cpp
    ${CMAKE_SOURCE_DIR}/host/core/platform/unicode_icu.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/host)
  target_compile_options(${name} PRIVATE ${level})
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json simdjson::simdjson Threads::Threads
                                        PkgConfig::ICU)
endfunction()
