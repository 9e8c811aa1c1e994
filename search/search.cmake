# The file-name index (database, scan, worker) and the search by question.
target_sources(ostrel_core PRIVATE
  index_db.h index_db.cpp
  index_scan.h index_scan.cpp
  index_worker.h index_worker.cpp
  name_query.h name_query.cpp
  file_search_worker.h file_search_worker.cpp
  index_name_search.h index_name_search.cpp)
