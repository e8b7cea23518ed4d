# Warnings on for the project's own targets, and errors unless QUANDOR_WERROR is
# off (it is on by default and in scripts/test; turn it off only to see every
# warning a newer compiler gives at once).
function(quandor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wconversion -Wsign-conversion)
  if(QUANDOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 at -O3 reports a false overlap in libstdc++'s "text" + std::string
  # (GCC bug 105651), which would fail every Release build of the tests.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A library of the project, its sources relative to the calling folder. It
# exports one include root of its own, <build>/include/<name>, holding a single
# link named after its folder (src/driver gives "card" -> src/driver), so a file
# includes "driver/card.h" and sees only its own folder and the folders of the
# libraries it links: a logic folder that tries to include the emulated machine,
# the card emulation or a sink fails to compile. Without SOURCES the library is
# header-only (an INTERFACE library).
function(quandor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  # Made afresh at each configure: a folder moved since leaves no stale link.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    quandor_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# A GoogleTest program of the project, registered with CTest. LABELS name the
# groups its tests belong to ("threads": the tests that run host threads or
# processes, which scripts/test runs under ThreadSanitizer as well).
function(quandor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  quandor_warnings(${name})
  set(properties ENVIRONMENT "QUANDOR_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_LABELS)
    # The list reaches set_tests_properties as one value only with its
    # separators escaped.
    string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
