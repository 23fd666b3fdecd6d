# program.cmake: the shape every program directory shares, and the one place where a test binary
# is wired.
#
# ks_add_tests(TARGET SOURCES file... [LINK library...] [RUNS program...] [PROPERTIES prop value...])
#   The GoogleTest binary TARGET of the sources, linked with the libraries, the test-support
#   library of tests/support (ks_test_support) and gtest_main, its tests discovered by CTest.
#   Every test binary finds a built program the same way, ks_program() of tests/program_path.h
#   (KS_BIN_DIR); the programs in RUNS are built before it. The suites
#   named *Faults (a system call failed in turn) and *Crash (killed at many moments), and the long
#   runs listed in ks_slow_tests, are labelled "slow", every other test "quick": `ctest -L quick`
#   is the loop at the keyboard.
#
# ks_add_program(PREFIX PROGRAM [SOURCES file...] [LINK library...] [TESTS file...]
#                [RUNS program...])
#   The sources (all but main.cpp) make the library PREFIX_lib, linked with the libraries of LINK,
#   those of ours the program uses (ks_files, console; both stand on ks_base); main.cpp makes
#   PROGRAM; the test sources make the test binary PREFIX_tests, whose tests run the programs in
#   RUNS.

# A run of 300,000 players with a writer beside it is slow too, and so are the tests of the
# Debian package, which wait for a release build of their own.
set(ks_slow_tests "*Faults.*:*Crash.*:SharedGameDir.GameWritesDuringTheRunAreKept:Package*.*")

function(ks_add_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK;RUNS;PROPERTIES")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK} ks_test_support GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(KS_SANITIZE)
    # The code under test runs at -O1; the test sources themselves, heavy with GoogleTest's
    # macros, compile at -O0 in half the time, and little of the run is spent in them.
    target_compile_options(${target} PRIVATE -O0)
  endif()
  # GoogleTest's headers, compiled once for every test binary (tests/support/CMakeLists.txt).
  target_precompile_headers(${target} REUSE_FROM ks_test_support)
  target_compile_definitions(${target} PRIVATE
    KS_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    KS_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KS_BUILD_DIR="${CMAKE_BINARY_DIR}")
  if(arg_RUNS)
    add_dependencies(${target} ${arg_RUNS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ks_slow_tests}"
    PROPERTIES LABELS slow ${arg_PROPERTIES})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ks_slow_tests}"
    PROPERTIES LABELS quick ${arg_PROPERTIES})
endfunction()

function(ks_add_program prefix program)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINK;TESTS;RUNS")
  add_library(${prefix}_lib STATIC ${arg_SOURCES})
  target_include_directories(${prefix}_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${prefix}_lib PUBLIC ${arg_LINK})

  add_executable(${program} main.cpp)
  target_link_libraries(${program} PRIVATE ${prefix}_lib)

  if(KS_TESTS AND arg_TESTS)
    ks_add_tests(${prefix}_tests SOURCES ${arg_TESTS} LINK ${prefix}_lib RUNS ${arg_RUNS})
  endif()
endfunction()
