# Conversation log and media archive (no widgets), chat window base and explain window.
target_sources(ostrel_core PRIVATE
  conversation_log.h conversation_log.cpp
  media_archive.h media_archive.cpp)
target_sources(ostrel_gui PRIVATE
  chat_window_base.h chat_window_base.cpp
  result_window.h result_window.cpp)
