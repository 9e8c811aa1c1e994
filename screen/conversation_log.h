#pragma once

#include <QDateTime>
#include <QString>

namespace ostrel {

class AppConfig;

// "log_path" when set, otherwise ostrel_log.txt in the Documents folder,
// with the platform's separators.
QString _effective_log_path(const AppConfig& cfg);

// Appends one entry to the conversation log when "log_enabled" is on:
// "[dd/MM/yyyy HH:mm:ss] [title] role: text", continuation lines of the text
// indented by four blanks. Never reports a failure: a log that cannot be
// written must not disturb the window that writes it.
void log_event(const AppConfig& cfg, const QString& window_title, const QString& role, const QString& text);

// The same with the local time of the entry given, for tests.
void log_event(const AppConfig& cfg, const QString& window_title, const QString& role, const QString& text,
               const QDateTime& now);

// One entry as written (before the text-mode translation of line ends).
QString _log_entry(const QString& window_title, const QString& role, const QString& text,
                   const QDateTime& now);

} // namespace ostrel
