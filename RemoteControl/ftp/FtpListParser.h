#pragma once

#include "FtpUrlInfo.h"

#include <QDateTime>
#include <QString>

// Reads one line of a LIST reply in the Unix form
//   drwxr-xr-x 2 owner group 4096 Jan  5 12:00 name
// (the group may be missing; a time in place of the year means the last
// twelve months before `now`) or the DOS form
//   01-05-21  10:30AM  <DIR>  name        01-05-21  10:30AM  1234 name
// False for lines that are no entry ("total 12", blank, ".", "..", garbage).
bool parseFtpListLine(const QString& line, FtpUrlInfo* info,
                      const QDateTime& now = QDateTime::currentDateTime());
