# Region selection overlay, logical-to-device pixel mapping, the screen grab
# and its PNG encoding.
find_package(ZLIB REQUIRED)
target_sources(ostrel_core PRIVATE
  capture.h capture.cpp
  device_pixels.h device_pixels.cpp
  png_encoder.h png_encoder.cpp)
# A plain path, not the imported target: that is only visible in this folder,
# while the static library's users link zlib from elsewhere.
target_include_directories(ostrel_core PRIVATE ${ZLIB_INCLUDE_DIRS})
target_link_libraries(ostrel_core PRIVATE ${ZLIB_LIBRARIES})
target_sources(ostrel_gui PRIVATE
  select_overlay.h select_overlay.cpp)
