#pragma once

#include "files/office/html_entities.h"

#include <QString>

namespace ostrel {

// Character references decoded as the HTML standard does.
QString _xml_unescape(const QString& text);

// The same on the text's own buffer: no reference is shorter than what it
// decodes to, so large texts need no second copy.
void _xml_unescape_in_place(QString& text);

// The same on size units of a buffer; returns the decoded length.
int _xml_unescape_span(char16_t* text, int size);

// The row of the entity table whose name is exactly these bytes, or null.
const HtmlEntity* find_html_entity(const char* name, int length);

} // namespace ostrel
