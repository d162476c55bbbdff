# The Windows build from cmake/mingw-w64-x86_64.cmake: the portable core, its unit tests and the
# URL conformance runner, run under Wine by scripts/test-windows.sh. The shell on Windows is
# WebView2 (see host/core/shell-on-windows.md), which cannot be built here, so no program is.

# nlohmann/json is header-only: Debian's headers serve the cross compiler too. Only that folder
# is put on the include path (all of /usr/include would shadow the Windows system headers).
set(MURMURO_NLOHMANN_INCLUDE /usr/include CACHE PATH "The folder holding nlohmann/json.hpp")
set(third_party_include ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${third_party_include})
file(CREATE_LINK ${MURMURO_NLOHMANN_INCLUDE}/nlohmann ${third_party_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${third_party_include})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# GoogleTest built from Debian's sources (package googletest) with the cross compiler; it names
# its targets GTest::gtest, GTest::gtest_main and GTest::gmock itself.
set(MURMURO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${MURMURO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

find_program(NODE node REQUIRED)
# Windows headers: no min/max macros, the Vista-and-later APIs (Windows 10 is the floor).
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)

add_subdirectory(host/core)
add_subdirectory(host/tests)
add_subdirectory(host/tools/url_conformance)
