# The engine command channel, the executors and engine supervision.
find_package(log4cxx REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(engine_channel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HTTPHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/communicator_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_mask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_excerpt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_log_file.cpp)
target_link_libraries(engine_channel PUBLIC
  engine_records platform_files platform_http platform_process platform_registry platform_shell
  platform_text
  log4cxx CURL::libcurl)

# The scripted engine tests talk to. It is started the way the agent starts the real
# engine (<folder>/CDP/FilePathSrv.exe), from a folder of its own.
set(QUORVEX_SCRIPTED_ENGINE_FOLDER ${CMAKE_BINARY_DIR}/testbin/scripted)
add_executable(scripted_engine ${CMAKE_CURRENT_LIST_DIR}/testing/scripted_engine.cpp)
target_link_libraries(scripted_engine PRIVATE platform_shell PkgConfig::CPP_HTTPLIB Threads::Threads)
set_target_properties(scripted_engine PROPERTIES
  OUTPUT_NAME FilePathSrv.exe
  RUNTIME_OUTPUT_DIRECTORY ${QUORVEX_SCRIPTED_ENGINE_FOLDER}/CDP)

add_library(engine_channel_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/testing/scripted_engine_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testing/log_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testing/failing_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testing/raw_listener.cpp)
target_link_libraries(engine_channel_testing PUBLIC GTest::gmock)
target_link_libraries(engine_channel_testing PUBLIC engine_channel GTest::gtest)
target_compile_definitions(engine_channel_testing PUBLIC
  QUORVEX_SCRIPTED_ENGINE_FOLDER="${QUORVEX_SCRIPTED_ENGINE_FOLDER}")
add_dependencies(engine_channel_testing scripted_engine)

# Test sources are added as they are written, so that the folder always configures.
set(channel_test_sources)
foreach(name HTTPHandler_test executors_test command_catalogue_test engine_process_test access_token_test
    trace_test log_mask_test)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    list(APPEND channel_test_sources ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  endif()
endforeach()
quorvex_add_test(NAME engine_channel_test
  SOURCES ${channel_test_sources}
  LIBS engine_channel engine_channel_testing
  RESOURCE_LOCK engine_port
  TIMEOUT 300)
