# Office text extraction: the zip reader, the XML scanners and their decoders.
target_sources(ostrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ascii_run.h
  ${CMAKE_CURRENT_LIST_DIR}/html_entities.h ${CMAKE_CURRENT_LIST_DIR}/html_entities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_unescape.h ${CMAKE_CURRENT_LIST_DIR}/xml_unescape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.h ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_text.h ${CMAKE_CURRENT_LIST_DIR}/document_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sheet_scan.h ${CMAKE_CURRENT_LIST_DIR}/sheet_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/office_extract.h ${CMAKE_CURRENT_LIST_DIR}/office_extract.cpp)
