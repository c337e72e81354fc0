#pragma once

#include <QByteArray>
#include <QString>

// The plain-text log, one file shared by every part of the program and by both threads. Each entry starts on a
// line of its own with the local time in ISO form and ends with a line end; the text is written in the local 8-bit
// encoding, so a Chinese Windows log reads right in Notepad. The file is set aside as "<name>.1" once it passes
// RotateBytes, and three such older files are kept. An entry that cannot be written is lost and nothing else changes.
namespace AppLog {

constexpr qint64 RotateBytes = 1024 * 1024;
constexpr int KeptOldFiles = 3;

// Appends one entry to the log file (Settings::logFile()); creates the folder when missing. Every entry goes
// through redact() first, whoever writes it.
void write(const QString& text);

// The teacher's token of this run, hidden wherever it appears in an entry (a token of fewer than 8 characters only
// where redactToken() finds it: a short text would hide common words). An empty text forgets it.
void setToken(const QString& token);

// What write() does to each entry: redactToken(), the password of any URL's user information ("http://user:pw@host"
// becomes "http://user:***@host"), and the token given to setToken() replaced by "***".
QString redact(const QString& text);

// The teacher's access token must never reach the log: the value of every "token=" parameter becomes "***".
QString redactToken(const QString& text);
QByteArray redactToken(const QByteArray& text);

// A launch argument carries the token as its second "_"-separated piece (after percent-decoding). The result is
// the argument as text: percent-encoded UTF-8 decoded, anything else read in the local 8-bit encoding.
QString redactLaunchArgument(const QByteArray& argument);

} // namespace AppLog
