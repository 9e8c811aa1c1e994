ostrel_add_test(NAME test_ai_requests SOURCES test_ai_requests.cpp ai_fixtures.h ai_wire_cases.h ai_wire_cases.cpp LIBS ostrel_fake_provider_lib)
ostrel_add_test(NAME test_ai_contract SOURCES test_ai_contract.cpp ai_fixtures.h LIBS ostrel_fake_provider_lib
  TIMEOUT 300)
