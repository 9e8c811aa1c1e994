# The local HTTPS fake AI provider: a library for in-process adapter tests and
# a program for end-to-end tests of the real binary (usage at the top of
# fake_provider_main.cpp). Qt Network serves only the fake, never the product.
find_package(Qt5 5.15 REQUIRED COMPONENTS Network)
add_library(ostrel_fake_provider_lib STATIC fake_provider.h fake_provider.cpp)
target_link_libraries(ostrel_fake_provider_lib PUBLIC ostrel_flags Qt5::Core Qt5::Network)
target_include_directories(ostrel_fake_provider_lib PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(ostrel_fake_provider fake_provider_main.cpp)
target_link_libraries(ostrel_fake_provider PRIVATE ostrel_fake_provider_lib nlohmann_json::nlohmann_json)
