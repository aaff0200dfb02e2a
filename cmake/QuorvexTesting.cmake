# One gtest binary per module, registered with CTest.
#   quorvex_add_test(NAME name SOURCES a_test.cpp ... LIBS lib ... [RESOURCE_LOCK lock...] [TIMEOUT s])
# Tests that bind 127.0.0.1:9003 or look for a process named FilePathSrv.exe take
# RESOURCE_LOCK engine_port.
include_guard(GLOBAL)
enable_testing()
find_package(GTest REQUIRED)

function(quorvex_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test binaries sit with the programs so that modules and the engine are found
  # where an installation has them.
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUORVEX_BIN_DIR})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${QUORVEX_BIN_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()
