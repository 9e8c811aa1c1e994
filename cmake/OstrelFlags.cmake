# One INTERFACE target with the compiler flags every target of ours links.
add_library(ostrel_flags INTERFACE)

target_compile_definitions(ostrel_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_KEYWORDS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

if(MSVC)
  target_compile_options(ostrel_flags INTERFACE /W4 /utf-8 /permissive-)
  if(OSTREL_WERROR)
    target_compile_options(ostrel_flags INTERFACE /WX)
  endif()
else()
  target_compile_options(ostrel_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # QtTest's QSKIP and QFETCH pass empty variadic arguments.
    target_compile_options(ostrel_flags INTERFACE -Wno-gnu-zero-variadic-macro-arguments)
  endif()
  if(OSTREL_WERROR)
    target_compile_options(ostrel_flags INTERFACE -Werror)
  endif()
  if(OSTREL_SANITIZE)
    target_compile_options(ostrel_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(ostrel_flags INTERFACE -fsanitize=address,undefined)
  endif()
  if(OSTREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT OSTREL_SANITIZE)
      message(FATAL_ERROR "OSTREL_FUZZ needs clang and OSTREL_SANITIZE=ON")
    endif()
    # Coverage for libFuzzer in everything of ours; only the fuzz targets
    # link libFuzzer itself.
    target_compile_options(ostrel_flags INTERFACE -fsanitize=fuzzer-no-link)
  endif()
  if(OSTREL_TSAN)
    target_compile_options(ostrel_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(ostrel_flags INTERFACE -fsanitize=thread)
  endif()
endif()
