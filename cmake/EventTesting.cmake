# Test helpers.
#
#   event_add_gtest(<name> <source>...)
#     A GoogleTest executable linked with Event::Event, qor and gtest_main;
#     every test case in it becomes a CTest test named <name>.<Suite>.<Case>.
#
#   event_add_test_program(<name> [LOADS_EVENT] <source>...)
#     A plain executable linked with Event::Event and qor, registered as one
#     CTest test that passes when the program exits with 0. With LOADS_EVENT
#     it links qor alone and loads libEvent.so itself, from the path that
#     EVENT_LIBRARY_FILE names; the library is built first.
#
# When cross-compiling (the i386 preset), both kinds of test run through
# CMAKE_CROSSCOMPILING_EMULATOR, at build time for test discovery too.
#
# GoogleTest comes from find_package(GTest), unless EVENT_GTEST_SOURCE_DIR
# names a GoogleTest source tree: then it is built here with the project's
# compiler and flags, which a -m32 build needs since the installed libraries
# are 64-bit.
include_guard(GLOBAL)
include(GoogleTest)

set(EVENT_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build instead of an installed GoogleTest")

if(EVENT_GTEST_SOURCE_DIR)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory("${EVENT_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

function(event_add_gtest name)
  add_executable(${name} ${ARGN})
  event_target_defaults(${name})
  target_link_libraries(${name} PRIVATE Event::Event qor GTest::gtest_main)
  # qemu makes start-up slow, so give the listing of tests more time.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 120)
endfunction()

function(event_add_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LOADS_EVENT" "" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  event_target_defaults(${name})
  if(arg_LOADS_EVENT)
    target_link_libraries(${name} PRIVATE qor ${CMAKE_DL_LIBS})
    target_compile_definitions(${name} PRIVATE EVENT_LIBRARY_FILE="$<TARGET_FILE:Event>")
    add_dependencies(${name} Event)
  else()
    target_link_libraries(${name} PRIVATE Event::Event qor)
  endif()
  # A target name as the command gets the emulator put in front of it.
  add_test(NAME ${name} COMMAND ${name})
endfunction()
