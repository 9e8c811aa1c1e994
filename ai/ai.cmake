# AI access: conversation records, dispatch, worker thread, provider adapters.
target_sources(ostrel_core PRIVATE
  history_message.h ai_worker.h adapters.h
  ai_failure.h ai_failure.cpp
  ask_ai.cpp ai_worker.cpp
  adapters_stub.cpp)
target_compile_definitions(ostrel_core PRIVATE OSTREL_RELAY_HOST="${OSTREL_RELAY_HOST}")
