# The desktop shell: ShellExecute and Explorer on Windows; Qt's desktop
# services and the freedesktop file-manager interface elsewhere.
if(WIN32)
  target_sources(ostrel_platform PRIVATE
    win32/shell_win32.h win32/shell_win32.cpp win32/shell_win32_adapter.cpp)
  target_link_libraries(ostrel_platform PRIVATE shell32)
  ostrel_platform_backend("desktop shell" "win32 (ShellExecute, Explorer)")
else()
  find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
  target_sources(ostrel_platform PRIVATE
    freedesktop/shell_freedesktop.h freedesktop/shell_freedesktop.cpp)
  target_link_libraries(ostrel_platform PRIVATE Qt5::DBus)
  ostrel_platform_backend("desktop shell" "freedesktop (Qt desktop services, FileManager1 over D-Bus)")
endif()
