ostrel_add_test(NAME test_utf8_decode SOURCES test_utf8_decode.cpp python_batch.h LIBS ostrel_core)
ostrel_add_test(NAME test_xml_unescape SOURCES test_xml_unescape.cpp python_batch.h LIBS ostrel_core)
ostrel_add_test(NAME test_office_extract SOURCES test_office_extract.cpp LIBS ostrel_core)
ostrel_add_test(NAME test_office_scanners SOURCES test_office_scanners.cpp python_batch.h LIBS ostrel_core)
