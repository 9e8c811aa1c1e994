target_sources(ostrel_core PRIVATE config.h config.cpp i18n.h i18n.cpp)
