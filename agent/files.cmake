# Agent files and recovery: the pool naming, listing, version and log helpers behind the
# listing, status, restore, purge and disk-space members of CAgent.
add_library(agent_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/client_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deleted_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_modification_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/free_destination.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listing_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replication_log_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_choice.cpp)
target_link_libraries(agent_files PUBLIC engine_records platform_text)
set_target_properties(agent_files PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# The helpers' table tests, and the members through autocall against the scripted engine.
set(agent_files_test_sources)
foreach(name stored_names_test client_paths_test listing_rows_test version_choice_test
    deleted_files_test free_destination_test
    log_time_test replication_log_summary_test file_modification_time_test item_path_test
    files_autocall_test files_engine_test files_names_engine_test remote_servers_engine_test)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    list(APPEND agent_files_test_sources ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  endif()
endforeach()
quorvex_add_test(NAME agent_files_test
  SOURCES ${agent_files_test_sources}
  LIBS agent_files engine_channel_testing platform_process platform_process_testing
    backupengine loopback_servers
  RESOURCE_LOCK engine_port
  TIMEOUT 600)
if(TARGET communicator)
  add_dependencies(agent_files_test communicator)
endif()
# The tools are defined after this folder.
function(agent_files_test_needs_tools)
  foreach(tool regsvr autocall reg FilePathSrv)
    if(TARGET ${tool})
      add_dependencies(agent_files_test ${tool})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL agent_files_test_needs_tools)

# The members' own helpers need CAgent or the command channel.
if(TARGET communicator_agent)
  target_sources(communicator_agent PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/get_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pool_item_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pool_roots.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reporting_execution.cpp)
  target_link_libraries(communicator_agent PUBLIC agent_files)
endif()
