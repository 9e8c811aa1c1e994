# The attachment collector, its text decoders and its file-system seam.
target_sources(ostrel_core PRIVATE
  collector.h collector.cpp
  text_codecs.h text_codecs.cpp
  utf8_decode.h utf8_decode.cpp
  native_fs.h
  tree_walk.h tree_walk.cpp)
if(UNIX)
  target_sources(ostrel_core PRIVATE native_fs_posix.cpp)
else()
  target_sources(ostrel_core PRIVATE native_fs_std.cpp)
endif()
