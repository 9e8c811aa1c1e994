# The fixture's file-system side in one file per system.
if(WIN32)
  set(_collector_fixture_os collector_fixture_windows.cpp)
else()
  set(_collector_fixture_os collector_fixture_posix.cpp)
endif()
add_library(ostrel_collector_fixture STATIC collector_fixture.h collector_fixture.cpp ${_collector_fixture_os})
target_link_libraries(ostrel_collector_fixture PUBLIC ostrel_core ostrel_flags Qt5::Test)
target_include_directories(ostrel_collector_fixture PUBLIC ${PROJECT_SOURCE_DIR})

ostrel_add_test(NAME test_collector SOURCES test_collector.cpp LIBS ostrel_collector_fixture)
ostrel_add_test(NAME test_collector_fs SOURCES test_collector_fs.cpp LIBS ostrel_collector_fixture
  TIMEOUT 60 POSIX)
ostrel_add_test(NAME test_collector_corpus SOURCES test_collector_corpus.cpp)
ostrel_add_test(NAME test_text_codecs SOURCES test_text_codecs.cpp)
ostrel_add_test(NAME test_collector_text SOURCES test_collector_text.cpp LIBS ostrel_collector_fixture)
ostrel_add_test(NAME test_utf8_decode SOURCES test_utf8_decode.cpp LIBS ostrel_core)

# The same collector tests once more on the std::filesystem walk that Windows
# builds use, so the seam is tried from both sides on this machine too. The
# objects go straight into the programs, so they are taken before the POSIX
# walk in ostrel_core. (The Windows build runs that walk in the tests above.)
if(NOT WIN32)
add_library(ostrel_collector_stdfs OBJECT
  ${PROJECT_SOURCE_DIR}/files/collector.cpp ${PROJECT_SOURCE_DIR}/files/native_fs_std.cpp)
target_link_libraries(ostrel_collector_stdfs PRIVATE ostrel_core)
target_compile_definitions(ostrel_collector_stdfs PUBLIC OSTREL_TEST_STD_FS)
foreach(_t test_collector test_collector_fs test_collector_text)
  ostrel_add_test(NAME ${_t}_stdfs SOURCES ${_t}.cpp LIBS ostrel_collector_stdfs ostrel_collector_fixture
    TIMEOUT 60)
endforeach()
endif()
