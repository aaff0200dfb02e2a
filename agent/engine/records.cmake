# Engine records, parsers and command kinds (namespace bf).
add_library(engine_records STATIC
  ${CMAKE_CURRENT_LIST_DIR}/attribute_escapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exceptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parsers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp)
target_link_libraries(engine_records PUBLIC platform_text)

quorvex_add_test(NAME engine_records_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/attribute_escapes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parsers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unit_search_test.cpp
  LIBS engine_records)
