#pragma once

#include <QString>

#include <cstddef>

namespace ostrel {

// The workbook patterns, matched on the undecoded UTF-8 part. Their
// delimiters are ASCII, and UTF-8 never uses an ASCII byte inside another
// character, nor does a lossy decoder fold one into U+FFFD, so matches fall
// where they fall in the decoded text; only the captured pieces are decoded.
// Each function appends its pieces to out, separated by separator, and
// returns how many it appended.

// <t(?:[ \t\r\n][^>]*)?(?<!/)>(.*?)</t> with "." matching line breaks: the
// text of elements named exactly "t", references decoded.
int append_text_elements(const char* xml, std::size_t size, QString& out, QLatin1String separator);

// <v>([^<]{1,40})</v>: values of 1 to 40 characters, as they stand; at most
// limit of them.
int append_values(const char* xml, std::size_t size, QString& out, QLatin1String separator, int limit);

} // namespace ostrel
