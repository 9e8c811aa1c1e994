#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// Plain text of an Office document (zip of XML parts). Nothing when the file
// cannot be read as such an archive (or a part exceeds the size bound).
std::optional<QString> extract_docx(const QString& path);
std::optional<QString> extract_pptx(const QString& path);
std::optional<QString> extract_xlsx(const QString& path);

// Character references decoded as the HTML standard does.
QString _xml_unescape(const QString& text);

} // namespace ostrel
