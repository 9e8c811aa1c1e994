# The desktop shell: only the null shell exists so far, on every OS.
target_sources(ostrel_platform PRIVATE null/shell_null.cpp)
