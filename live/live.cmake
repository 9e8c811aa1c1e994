# Change detection, frame encoding and trimming (no widgets); the live window.
target_sources(ostrel_core PRIVATE
  change_detection.h change_detection.cpp
  frames.h frames.cpp)
target_sources(ostrel_gui PRIVATE
  live_indicator.h
  live_window.h live_window.cpp)
