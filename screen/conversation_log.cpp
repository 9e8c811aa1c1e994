#include "screen/conversation_log.h"

#include "core/config.h"
#include "core/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace ostrel {

QString _effective_log_path(const AppConfig& cfg)
{
    const QString configured = cfg.log_path();
    if (!configured.isEmpty())
        return configured;
    return QDir::toNativeSeparators(QDir(documents_dir()).filePath(QStringLiteral("ostrel_log.txt")));
}

QString _log_entry(const QString& window_title, const QString& role, const QString& text,
                   const QDateTime& now)
{
    QString body = text;
    body.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    // The C locale: Qt 5 would otherwise write the system locale's digits
    // (Arabic-Indic under ar_EG, for one).
    return QStringLiteral("[") + QLocale::c().toString(now, QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
           QStringLiteral("] [") + window_title + QStringLiteral("] ") + role + QStringLiteral(": ") + body +
           QLatin1Char('\n');
}

void log_event(const AppConfig& cfg, const QString& window_title, const QString& role, const QString& text)
{
    log_event(cfg, window_title, role, text, QDateTime::currentDateTime());
}

void log_event(const AppConfig& cfg, const QString& window_title, const QString& role, const QString& text,
               const QDateTime& now)
{
    if (!cfg.log_enabled())
        return;
    const QString path = _effective_log_path(cfg);
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return;
    // Text mode gives the platform's line ends: CR LF on Windows, LF elsewhere.
    // An entry the disk has no room for is taken back whole.
    append_to_file(path, _log_entry(window_title, role, text, now).toUtf8(), QIODevice::Text);
}

} // namespace ostrel
