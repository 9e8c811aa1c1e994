# Configuration store and localization. The English table and the Hebrew
# prompts are data, compiled in as a Qt resource.
target_sources(ostrel_core PRIVATE
  background_work.h
  background_work.cpp
  clock.h
  clock.cpp
  config.h
  config.cpp
  config_paths.cpp
  file_write.h
  file_write.cpp
  i18n.h
  i18n.cpp
  json_depth.h
  json_depth.cpp
  resources/i18n.qrc)
