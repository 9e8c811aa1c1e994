#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// Plain text of an Office document (zip of XML parts). Nothing when the file
// is no readable zip archive, when a part it needs is corrupt, encrypted or
// over the inflation bounds (ZipBounds: 1 GB in all), and for
// a Word file when it has no "word/document.xml". Invalid UTF-8 never fails.
std::optional<QString> extract_docx(const QString& path);
std::optional<QString> extract_pptx(const QString& path);
std::optional<QString> extract_xlsx(const QString& path);

} // namespace ostrel
