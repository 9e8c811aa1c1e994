# Install rules for Linux and a Debian package through CPack: the program,
# its desktop entry, its icon in the hicolor theme (every usual size and as
# SVG), the README and docs/. The package's dependencies come from the
# shared libraries the binary links (dpkg-shlibdeps), plus what is loaded
# at run time: libsecret for QtKeychain's Secret Service back end and a font
# with Hebrew letters.
include(GNUInstallDirs)

install(TARGETS ostrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/ostrel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/ostrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/ostrel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ostrel.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_CONTACT "Ostrel developers <developers@ostrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop AI assistant in the system tray")
set(CPACK_PACKAGE_DESCRIPTION
  "A hotkey dims the screen and a region you drag is explained by an AI model in a small chat window. "
  "Files dropped on a second window are read and asked about; a file is found by name from a question; "
  "a region can be watched live. Hebrew and English interface; Gemini, Claude, GPT or the Kelvora relay.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded with the first request (dlopen of libcurl.so.4, the OpenSSL
# flavour), so dpkg-shlibdeps cannot see it; nor libsecret, which QtKeychain
# loads the same way.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libcurl4 (>= 7.84.0), fonts-dejavu-core | fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager | keepassxc")
include(CPack)
