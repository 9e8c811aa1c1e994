add_library(ostrel_collector_fixture STATIC collector_fixture.h collector_fixture.cpp)
target_link_libraries(ostrel_collector_fixture PUBLIC ostrel_core ostrel_flags Qt5::Test)
target_include_directories(ostrel_collector_fixture PUBLIC ${PROJECT_SOURCE_DIR})

ostrel_add_test(NAME test_collector SOURCES test_collector.cpp LIBS ostrel_collector_fixture)
ostrel_add_test(NAME test_collector_fs SOURCES test_collector_fs.cpp LIBS ostrel_collector_fixture
  TIMEOUT 60)
ostrel_add_test(NAME test_collector_corpus SOURCES test_collector_corpus.cpp)
ostrel_add_test(NAME test_text_codecs SOURCES test_text_codecs.cpp)
