target_sources(ostrel_core PRIVATE
  utf8_decode.h utf8_decode.cpp
  html_entities.h html_entities.cpp xml_unescape.cpp
  zip_reader.h zip_reader.cpp
  office_extract.h office_extract.cpp)
