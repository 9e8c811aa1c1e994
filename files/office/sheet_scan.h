#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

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

// The same scans fed a part piece by piece as it is inflated. Each call
// scans one window of the part (bytes from position `base` on, carried and
// new) from state.next on, appends what it finds, and returns the position
// from which the bytes must come again in the next window: the start of a
// match that the window ends inside (or its last few bytes). With last the
// window ends the part and every match is final. `state` carries the count
// and where to go on between windows.
struct ScanState
{
    std::uint64_t next = 0;
    int count = 0;
};
std::uint64_t scan_text_elements(const char* window, std::size_t size, std::uint64_t base, bool last,
                                 ScanState& state, QString& out, QLatin1String separator);
std::uint64_t scan_values(const char* window, std::size_t size, std::uint64_t base, bool last,
                          ScanState& state, QString& out, QLatin1String separator, int limit);

// <a:t>(.*?)</a:t> with "." matching line breaks: the text runs of a slide,
// references decoded.
std::uint64_t scan_slide_runs(const char* window, std::size_t size, std::uint64_t base, bool last,
                              ScanState& state, QString& out, QLatin1String separator);

} // namespace ostrel
