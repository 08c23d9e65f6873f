#pragma once

// The program entry of Wavepull and the rules of its settings: one run reads
// Wavepull.ini from the current folder, clears out old records, downloads the
// new ones of every selected relay and writes Wavepull.log at the end.
// Exit codes: 0 done, 1 no Wavepull.ini, 2 some processed relay failed or was
// refused for its record folder.

#include <QByteArray>
#include <QDateTime>
#include <QString>

int wavepullMain(int argc, char *argv[]);

// The "folder" setting with "\" as "/" and a closing "/".
QString normalizedRecordRoot(QString folder);

// The value of key in group of the ini bytes (Windows-1251) as written: no
// escapes, surrounding blanks and one pair of enclosing quotes dropped. Empty
// when missing.
QString iniValueAsWritten(const QByteArray &ini, const QString &group, const QString &key);

// Why the record folder made of the folder and subfolder settings must not be
// used (the clean-out deletes in it): both settings empty, or the folder is the
// root of a file system. An empty text when it may be used.
QString recordFolderRefusal(const QString &folder, const QString &subfolder);

// Whether the name is one the tool writes: "osc_", 17 digits, ".cfg" or ".dat".
// stamp receives the time of a valid one (local time).
bool recordFileStamp(const QString &fileName, QDateTime *stamp = nullptr);

// Deletes the record files of the folder older than days days before now
// (none when days <= 0) and returns the relay's lower bound: the newest stamp
// kept, not earlier than the cut-off, or 1970-01-01 00:00:01 when nothing is
// kept. Other files are neither deleted nor counted.
QDateTime cleanOutRecords(const QString &recordFolder, int days, const QDateTime &now);
