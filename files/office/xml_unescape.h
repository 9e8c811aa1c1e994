#pragma once

#include <QString>

namespace ostrel {

// _xml_unescape (office_extract.h) on the text's own buffer: no reference is
// shorter than what it decodes to, so large texts need no second copy.
void _xml_unescape_in_place(QString& text);

// The same on size units of a buffer; returns the decoded length.
int _xml_unescape_span(char16_t* text, int size);

} // namespace ostrel
