#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace ostrel {

// The text of a Word document part, fed in pieces as it is inflated, in one
// pass: what "every </w:p> becomes a line break, then every match of <[^>]+>
// is deleted" gives on the part decoded as lossy UTF-8. References are left
// for _xml_unescape (xml_unescape.h).
class DocumentText final
{
public:
    // Room for the text of a part of at most max_bytes bytes.
    explicit DocumentText(std::size_t max_bytes);
    Q_DISABLE_COPY(DocumentText)

    // Takes bytes that follow those fed before; returns how many it used.
    // Unless last, up to LOOKAHEAD bytes at the end may be left over: they
    // must come again in front of the next bytes.
    std::size_t feed(const char* data, std::size_t size, bool last);
    static constexpr std::size_t LOOKAHEAD = 5;

    QString take();

private:
    QString out;
    std::size_t written = 0;
    bool in_tag = false;
    bool tag_has_text = false;
    // Once a "<" finds no ">" to close it, no later "<" can either.
    bool no_tag_end = false;
    // The bytes of an open tag from earlier pieces, to be taken as text after
    // all should no ">" ever close it.
    QByteArray open_tag;
};

} // namespace ostrel
