#pragma once

namespace ostrel {

// One named character reference of the HTML standard. The name carries its
// ";" where the standard writes one; the legacy names without it are rows of
// their own. A value is one or two code points (the second 0 when unused).
struct HtmlEntity
{
    const char* name;
    int length;
    char32_t value[2];
};

// Generated table (files/html_entities.cpp), sorted by name byte by byte.
extern const HtmlEntity HTML_ENTITIES[];
extern const int HTML_ENTITY_COUNT;
extern const int HTML_ENTITY_MAX_NAME;
extern const int HTML_ENTITY_MAX_LEGACY_NAME;

// The row whose name is exactly these bytes, or null.
const HtmlEntity* find_html_entity(const char* name, int length);

} // namespace ostrel
