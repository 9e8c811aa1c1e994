#pragma once

#include <cstddef>

namespace ostrel {

// Deeper than any response, configuration or answer this program reads, far
// shallower than what would overflow a thread's stack while a parsed value is
// written out again, and small enough that indented output stays in
// proportion to its input.
inline constexpr int MAX_JSON_DEPTH = 128;

// False when arrays and objects in the JSON text nest deeper than max_depth.
// Brackets inside strings do not count. Text that is no JSON at all may well
// pass: the parser judges that.
bool json_depth_within(const char* data, std::size_t size, int max_depth = MAX_JSON_DEPTH);

} // namespace ostrel
