#pragma once

// The widget application of fuzz targets that drive views: offscreen, with
// Qt's messages dropped (the warnings and traces of a paste would flood the
// output). Started once, from the target's first input.

#include <QApplication>
#include <QByteArray>

inline void fuzzQuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

inline QApplication* startFuzzWidgetApp(const char* name)
{
    qInstallMessageHandler(fuzzQuietMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static QByteArray programName(name);
    static char* argv[] = {programName.data(), nullptr};
    return new QApplication(argc, argv);
}
