ostrel_add_test(NAME test_config SOURCES test_config.cpp CORE)
ostrel_add_test(NAME test_config_paths SOURCES test_config_paths.cpp CORE)
ostrel_add_test(NAME test_i18n SOURCES test_i18n.cpp CORE)
ostrel_add_test(NAME test_background_work SOURCES test_background_work.cpp)
