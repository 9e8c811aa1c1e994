# The Windows build's run-time layout and installer.
#
# Every program goes to <build>/bin beside the DLLs it needs and Qt's plugin
# folders, exactly as the installer lays them out, so the tests under wine
# and the installed program find the same files. Qt looks for plugins in the
# program's own folder (platforms/, styles/, imageformats/).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

if(NOT OSTREL_WINDOWS_PREFIX)
  message(FATAL_ERROR "The Windows build needs OSTREL_WINDOWS_PREFIX, the prefix of the "
    "cross-compiled dependencies (tools/build_windows_deps.sh makes one).")
endif()

# The C++ runtime as DLLs (see cmake/mingw-w64.cmake): the ones of the
# compiler that built Qt.
set(OSTREL_WINDOWS_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "The compiler does not know ${dll}")
  endif()
  list(APPEND OSTREL_WINDOWS_RUNTIME_DLLS "${_path}")
endforeach()

set(_bin ${OSTREL_WINDOWS_PREFIX}/bin)
set(_plugins ${OSTREL_WINDOWS_PREFIX}/plugins)
set(OSTREL_WINDOWS_APP_DLLS
  ${_bin}/Qt5Core.dll ${_bin}/Qt5Gui.dll ${_bin}/Qt5Widgets.dll ${_bin}/libqt5keychain.dll
  ${OSTREL_WINDOWS_RUNTIME_DLLS})
# Plugins by folder: the platform, the native style and the image formats
# the program reads or writes (JPEG captures; GIF and ICO for icons).
set(OSTREL_WINDOWS_PLUGINS
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qjpeg.dll imageformats/qgif.dll imageformats/qico.dll)

foreach(dll ${OSTREL_WINDOWS_APP_DLLS} ${_bin}/Qt5Test.dll)
  file(COPY ${dll} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()
foreach(plugin ${OSTREL_WINDOWS_PLUGINS})
  get_filename_component(_dir ${plugin} DIRECTORY)
  file(COPY ${_plugins}/${plugin} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_dir})
endforeach()
# The offscreen platform too, for tests that need no windows of their own.
file(COPY ${_plugins}/platforms/qoffscreen.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/platforms)

# The installer: everything in one folder under Program Files, a Start-menu
# entry and an uninstaller (NSIS, Debian's nsis package).
function(ostrel_windows_install)
  install(TARGETS ostrel RUNTIME DESTINATION . COMPONENT ostrel)
  install(FILES ${OSTREL_WINDOWS_APP_DLLS} DESTINATION . COMPONENT ostrel)
  foreach(plugin ${OSTREL_WINDOWS_PLUGINS})
    get_filename_component(_dir ${plugin} DIRECTORY)
    install(FILES ${_plugins}/${plugin} DESTINATION ${_dir} COMPONENT ostrel)
  endforeach()

  set(CPACK_GENERATOR NSIS PARENT_SCOPE)
  set(CPACK_PACKAGE_NAME Ostrel PARENT_SCOPE)
  set(CPACK_PACKAGE_VENDOR Ostrel PARENT_SCOPE)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop AI assistant" PARENT_SCOPE)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Ostrel PARENT_SCOPE)
  set(CPACK_PACKAGE_FILE_NAME "ostrel-${PROJECT_VERSION}-win64-setup" PARENT_SCOPE)
  set(CPACK_PACKAGE_EXECUTABLES ostrel Ostrel PARENT_SCOPE)
  set(CPACK_NSIS_PACKAGE_NAME Ostrel PARENT_SCOPE)
  set(CPACK_NSIS_DISPLAY_NAME Ostrel PARENT_SCOPE)
  set(CPACK_NSIS_INSTALLED_ICON_NAME ostrel.exe PARENT_SCOPE)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY . PARENT_SCOPE)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON PARENT_SCOPE)
  set(CPACK_NSIS_MODIFY_PATH OFF PARENT_SCOPE)
  # A 64-bit installer for the 64-bit program (NSIS makes 32-bit ones unless
  # told): Program Files, not Program Files (x86), and no 32-bit layer needed
  # to run it.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode" PARENT_SCOPE)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64" PARENT_SCOPE)
endfunction()
