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

// Generated table (html_entities.cpp), sorted by name byte by byte; looked up
// with find_html_entity (xml_unescape.h).
extern const HtmlEntity HTML_ENTITIES[];
extern const int HTML_ENTITY_COUNT;
extern const int HTML_ENTITY_MAX_NAME;
extern const int HTML_ENTITY_MAX_LEGACY_NAME;

} // namespace ostrel
