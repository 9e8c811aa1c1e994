#pragma once

// Runs one Python program over a batch of inputs, for comparing our decoders
// with Python's own (the reference behaviour). The program reads a JSON array
// of strings on stdin and writes a JSON array of strings (or nulls) on stdout.

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace ostrel::test {

inline bool python_available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
}

inline std::optional<QJsonArray> run_python_batch(const QString& program, const QStringList& inputs,
                                                  QString* error = nullptr)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), program});
    if (!python.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("python3 did not start");
        return std::nullopt;
    }
    python.write(QJsonDocument(QJsonArray::fromStringList(inputs)).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError());
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(python.readAllStandardOutput(), &parse);
    if (!doc.isArray() || doc.array().size() != inputs.size()) {
        if (error)
            *error = QStringLiteral("unexpected output from python3: ") + parse.errorString();
        return std::nullopt;
    }
    return doc.array();
}

} // namespace ostrel::test
