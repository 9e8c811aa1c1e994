#pragma once

#include "tests/support/system_paths.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace ostrel::test {

// The conversation log's lines without their time stamps: "[title] role: text".
inline QStringList log_lines(const QString& path)
{
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QString eol = QString::fromLatin1(line_end());
    for (const QString& line : QString::fromUtf8(f.readAll()).split(eol, Qt::SkipEmptyParts))
        out << line.mid(line.indexOf(QLatin1String("] [")) + 2);
    return out;
}

} // namespace ostrel::test
