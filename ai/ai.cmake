# AI access: conversation records, dispatch, worker thread, provider adapters.
target_sources(ostrel_core PRIVATE
  history_message.h history_json.h history_json.cpp
  ai_worker.h ai_worker.cpp ask_ai.h ask_ai.cpp
  ai_failure.h ai_failure.cpp
  adapters.h adapter_support.h adapter_support.cpp request_bodies.h
  ask_claude.cpp ask_gpt.cpp ask_gemini.cpp ask_kelvora.cpp
  endpoints.h endpoints.cpp
  https_post.h https_post.cpp https_trust.h curl_api.h curl_api.cpp
  json_body_writer.h json_body_writer.cpp)
# Trust anchors: one unit per TLS library that libcurl speaks through.
if(WIN32)
  target_sources(ostrel_core PRIVATE https_trust_schannel.cpp https_trust_win32.h)
  target_link_libraries(ostrel_core PRIVATE crypt32)
else()
  target_sources(ostrel_core PRIVATE https_trust_openssl.cpp)
  target_include_directories(ostrel_core PRIVATE ${OPENSSL_INCLUDE_DIR})
endif()
target_compile_definitions(ostrel_core PRIVATE OSTREL_RELAY_HOST="${OSTREL_RELAY_HOST}")
