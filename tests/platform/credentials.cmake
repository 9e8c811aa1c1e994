ostrel_add_test(NAME test_credential_store SOURCES test_credential_store.cpp DBUS)
# The Secret Service of the test run is one for all tests: whoever reads or
# writes the program's own entries takes this lock.
set_tests_properties(test_credential_store PROPERTIES RESOURCE_LOCK secret_service)
# Secret Service cases: Windows' Credential Manager is always there and has no
# D-Bus to pause.
if(NOT WIN32)
  # A Secret Service that cannot be reached.
  ostrel_add_test(NAME test_credential_store_unreachable SOURCES test_credential_store_unreachable.cpp)
  # Runs a bus and a keyring of its own, which it pauses and at last locks.
  find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
  ostrel_add_test(NAME test_credential_store_timeout SOURCES test_credential_store_timeout.cpp TIMEOUT 90
    LIBS Qt5::DBus POSIX)
endif()
