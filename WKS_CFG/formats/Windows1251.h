#pragma once

#include <QTextCodec>

// The workstation's programs read their text files in Windows-1251, whatever
// the local code page here is. Qt's codec writes "?" for what it cannot hold.
inline QTextCodec* windows1251()
{
    static QTextCodec* const codec = QTextCodec::codecForName("Windows-1251");
    return codec;
}
