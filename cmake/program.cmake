# program.cmake: ks_add_program(PREFIX PROGRAM): the shape every program directory shares. The
# directory's sources but main.cpp and the tests make the library PREFIX_lib (linked with the
# console library), main.cpp makes PROGRAM, and the *_test.cpp files, when there are any, the test
# binary PREFIX_tests, whose tests CTest discovers.
function(ks_add_program prefix program)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  add_library(${prefix}_lib STATIC ${sources})
  target_include_directories(${prefix}_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${prefix}_lib PUBLIC console)

  add_executable(${program} main.cpp)
  target_link_libraries(${program} PRIVATE ${prefix}_lib)

  if(KS_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(test_sources)
      add_executable(${prefix}_tests ${test_sources})
      target_link_libraries(${prefix}_tests PRIVATE ${prefix}_lib GTest::gtest_main)
      gtest_discover_tests(${prefix}_tests DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
