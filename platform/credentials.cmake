# The credential store on QtKeychain: Credential Manager on Windows, the
# Secret Service on Linux.
target_sources(ostrel_platform PRIVATE
  keychain/credential_store_keychain.h keychain/credential_store_keychain.cpp)
if(WIN32)
  ostrel_platform_backend("credential store" "QtKeychain (Credential Manager)")
else()
  ostrel_platform_backend("credential store" "QtKeychain (Secret Service)")
endif()
