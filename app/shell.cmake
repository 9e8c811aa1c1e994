target_sources(ostrel_gui PRIVATE
  app_stylesheet.h app_stylesheet.cpp resources/app.qrc
  command_line.h command_line.cpp
  main_window.h main_window.cpp
  settings_form.cpp
  settings_dialogs.h settings_dialogs.cpp
  tray.h tray.cpp)
target_compile_definitions(ostrel_gui PRIVATE OSTREL_VERSION="${PROJECT_VERSION}")
