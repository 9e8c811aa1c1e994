ostrel_add_test(NAME test_xml_unescape SOURCES test_xml_unescape.cpp LIBS ostrel_core)
ostrel_add_test(NAME test_office_extract SOURCES test_office_extract.cpp LIBS ostrel_core)
ostrel_add_test(NAME test_office_scanners SOURCES test_office_scanners.cpp LIBS ostrel_core)
find_package(ZLIB REQUIRED)
# Parts of hundreds of megabytes, deflated at test time.
ostrel_add_test(NAME test_office_large SOURCES test_office_large.cpp streamed_zip.h LIBS ostrel_core ZLIB::ZLIB)
