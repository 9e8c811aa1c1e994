#include "core/json_depth.h"

#include <cstring>

namespace ostrel {

bool json_depth_within(const char* data, std::size_t size, int max_depth)
{
    const char* p = data;
    const char* const end = data + size;
    int depth = 0;
    while (p < end) {
        const char c = *p++;
        if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth; // an unbalanced close is the parser's to refuse
        } else if (c == '"') {
            // To the closing quote: the first one not escaped by a backslash.
            while (p < end) {
                const void* hit = std::memchr(p, '"', static_cast<std::size_t>(end - p));
                if (!hit)
                    return true;
                const char* quote = static_cast<const char*>(hit);
                const char* back = quote;
                while (back > p && back[-1] == '\\')
                    --back;
                p = quote + 1;
                if ((quote - back) % 2 == 0)
                    break;
            }
        }
    }
    return true;
}

} // namespace ostrel
