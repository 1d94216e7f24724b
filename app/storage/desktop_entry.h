#pragma once

// Desktop entry files (the freedesktop.org format of launchers, URL-scheme handlers and autostart entries):
// writing the few keys the client needs, reading one key back, and quoting a program path for "Exec=".

#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One argument of an "Exec=" line: as it is when it holds none of the characters the format reserves (nor '%'
// or a control character); otherwise quoted so that any path survives: in double quotes, with '"', '`', '$'
// and '\' escaped, then written as a string value (backslashes doubled, '%' doubled, control characters as
// escapes).
QString desktopExecArgument(const QString& argument);

// The arguments of an "Exec=" value as a launcher reads them: string escapes undone, quotes removed, field
// codes ("%u") kept as they are. The inverse of desktopExecArgument joined by blanks.
QStringList desktopExecArguments(const QString& exec);

// The value of key in the "[Desktop Entry]" group of the file's text, string escapes kept; none when absent.
std::optional<QString> desktopEntryValue(const QString& text, const QString& key);
std::optional<QString> readDesktopEntryValue(const QString& path, const QString& key);

// Writes "[Desktop Entry]" with the entries in order, atomically, parent folders first. Throws on failure.
void writeDesktopEntry(const QString& path, const QList<std::pair<QString, QString>>& entries);

} // namespace qv
