target_sources(ostrel_core PRIVATE
  ascii_run.h utf8_decode.h utf8_decode.cpp
  html_entities.h html_entities.cpp xml_unescape.h xml_unescape.cpp
  zip_reader.h zip_reader.cpp
  document_text.h document_text.cpp
  sheet_scan.h sheet_scan.cpp
  office_extract.h office_extract.cpp)
