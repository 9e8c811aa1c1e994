# The credential store on QtKeychain: Credential Manager on Windows, the
# Secret Service on Linux.
target_sources(ostrel_platform PRIVATE
  keychain/credential_store_keychain.h keychain/credential_store_keychain.cpp)
if(WIN32)
  ostrel_platform_backend("credential store" "QtKeychain (Credential Manager)")
else()
  # The Secret Service asked directly whether an entry sits in a locked collection.
  find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
  target_link_libraries(ostrel_platform PRIVATE Qt5::DBus)
  target_compile_definitions(ostrel_platform PRIVATE OSTREL_SECRET_SERVICE)
  ostrel_platform_backend("credential store" "QtKeychain (Secret Service)")
endif()
