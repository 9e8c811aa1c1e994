ostrel_add_test(NAME test_ai_records SOURCES test_ai_records.cpp ai_fixtures.h LIBS ostrel_fake_provider_lib)
ostrel_add_test(NAME test_ai_requests SOURCES test_ai_requests.cpp ai_fixtures.h ai_wire_cases.h ai_wire_cases.cpp
  LIBS ostrel_fake_provider_lib)
ostrel_add_test(NAME test_ai_worker SOURCES test_ai_worker.cpp ai_fixtures.h ai_wire_cases.h ai_wire_cases.cpp
  LIBS ostrel_fake_provider_lib)
# The four silent-server rows wait out the injected idle time-out.
ostrel_add_test(NAME test_ai_contract SOURCES test_ai_contract.cpp ai_fixtures.h LIBS ostrel_fake_provider_lib
  TIMEOUT 300)
ostrel_add_test(NAME test_ai_english SOURCES test_ai_english.cpp ai_fixtures.h LIBS ostrel_fake_provider_lib)
ostrel_add_test(NAME test_fake_provider_program SOURCES test_fake_provider_program.cpp ai_fixtures.h
  LIBS ostrel_fake_provider_lib)
if(TARGET test_fake_provider_program)
  add_dependencies(test_fake_provider_program ostrel_fake_provider)
endif()
ostrel_add_test(NAME test_ai_proxy SOURCES test_ai_proxy.cpp ai_fixtures.h LIBS ostrel_fake_provider_lib)
