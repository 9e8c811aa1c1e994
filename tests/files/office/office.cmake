ostrel_add_test(NAME test_xml_unescape SOURCES test_xml_unescape.cpp LIBS ostrel_core)
ostrel_add_test(NAME test_office_extract SOURCES test_office_extract.cpp LIBS ostrel_core)
ostrel_add_test(NAME test_office_scanners SOURCES test_office_scanners.cpp LIBS ostrel_core)
# Parts of hundreds of megabytes, deflated at test time; the memory limit is
# set in a forked child.
if(NOT WIN32)
  find_package(ZLIB REQUIRED)
endif()
ostrel_add_test(NAME test_office_large SOURCES test_office_large.cpp streamed_zip.h LIBS ostrel_core ZLIB::ZLIB
  POSIX)
