# The plug-in module and the files installed beside it.
add_library(Backup MODULE backup_product.cpp engine_starter.cpp engine_unit.cpp notice_text.cpp
  window_snapshot.cpp channel_engine_settings.cpp engine_channel_extras.cpp)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
target_link_libraries(Backup PRIVATE backup_pages platform_process PkgConfig::GTK3 PkgConfig::WEBKIT)
target_link_libraries(Backup PRIVATE platform_shell engine_channel)
# Which documents are our own pages, and files written for second launches.
add_library(backup_page_origin STATIC page_origin.cpp)
target_link_libraries(backup_page_origin PUBLIC backup_pages)
target_link_libraries(Backup PRIVATE backup_page_origin platform_files)
quorvex_add_test(NAME backup_page_origin_test SOURCES page_origin_test.cpp LIBS backup_page_origin)
# Messages go through the product manager's product exception once it offers one.
file(GLOB kelbrin_headers ${CMAKE_SOURCE_DIR}/productmanager/*.h)
foreach(header IN LISTS kelbrin_headers)
  file(STRINGS ${header} declares REGEX "class[ A-Za-z_]* CProductException")
  if(declares AND TARGET IKelbrin)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
    target_compile_definitions(Backup PRIVATE BACKUP_PRODUCT_EXCEPTION_HEADER="${relative}")
    target_link_libraries(Backup PRIVATE IKelbrin)
    break()
  endif()
endforeach()
set_target_properties(Backup PROPERTIES
  PREFIX "" OUTPUT_NAME Backup
  LIBRARY_OUTPUT_DIRECTORY ${QUORVEX_BIN_DIR}/Backup
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(Backup PRIVATE "LINKER:--exclude-libs,ALL")

# Which engine start goes through the installed user unit.
quorvex_add_test(NAME backup_engine_unit_test SOURCES engine_unit_test.cpp engine_unit.cpp)

# Icon, messages and pages are copied into the installation layout with the plug-in.
set(backup_pages_files index.html folders.html restore.html settings.html backup.css backup.js settings.js
  restore.js restore.css)
set(backup_outputs)
foreach(f IN LISTS backup_pages_files)
  add_custom_command(OUTPUT ${QUORVEX_BIN_DIR}/html/Backup/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/html/${f} ${QUORVEX_BIN_DIR}/html/Backup/${f}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/html/${f})
  list(APPEND backup_outputs ${QUORVEX_BIN_DIR}/html/Backup/${f})
endforeach()
foreach(pair IN ITEMS "html/start.html|html/index.html" "Backup.ico|Backup/Backup.ico"
                      "config/Language.conf|Backup/config/Language.conf")
  string(REPLACE "|" ";" parts ${pair})
  list(GET parts 0 from)
  list(GET parts 1 to)
  add_custom_command(OUTPUT ${QUORVEX_BIN_DIR}/${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${from} ${QUORVEX_BIN_DIR}/${to}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${from})
  list(APPEND backup_outputs ${QUORVEX_BIN_DIR}/${to})
endforeach()
add_custom_target(Backup_files ALL DEPENDS ${backup_outputs})
add_dependencies(Backup Backup_files)


# The whole product on a virtual display with the engine stand-in; pictures of the
# pages are kept in artefacts/backup_e2e/.
quorvex_add_test(NAME backup_e2e_test
  SOURCES
    backup_e2e_test.cpp
    settings_e2e_test.cpp
    restore_e2e_test.cpp
    state_e2e_test.cpp
  LIBS platform_process backupengine loopback_servers
  RESOURCE_LOCK engine_port TIMEOUT 2400)
target_compile_definitions(backup_e2e_test PRIVATE
  BACKUP_E2E_ARTEFACTS="${CMAKE_BINARY_DIR}/artefacts/backup_e2e")
add_dependencies(backup_e2e_test Backup)
# The settings tests read the engine's configuration with enginecmd (tools/ comes later).
function(backup_e2e_test_needs_enginecmd)
  if(TARGET enginecmd)
    add_dependencies(backup_e2e_test enginecmd)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL backup_e2e_test_needs_enginecmd)
set_tests_properties(backup_e2e_test PROPERTIES LABELS display)

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_backup_pages bench_backup_pages.cpp testing/recording_agent.cpp)
  target_link_libraries(bench_backup_pages PRIVATE backup_pages benchmark::benchmark)
endif()
