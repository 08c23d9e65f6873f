/*
 * Judges from environment variables and arguments alone whether a window can open, and words the
 * message for when it cannot; no display is contacted.
 */
#include "DisplayCheck.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

bool hasDisplay()
{
    // A variable set to an empty string counts as unset.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool platformChosen(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0)
            return true;
    }
    return false;
}

QString noDisplayMessage(const char* programPath)
{
    return QStringLiteral("no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                          "start it under a virtual one: xvfb-run -a %1")
        .arg(QString::fromLocal8Bit(programPath));
}
