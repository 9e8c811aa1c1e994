# The files window and its drop zone; the collection of a drop runs on a
# worker thread of its own.
target_sources(ostrel_core PRIVATE
  collect_worker.h collect_worker.cpp
  name_search.h)
target_sources(ostrel_gui PRIVATE
  drop_zone.h drop_zone.cpp
  files_window.h files_window.cpp)
