#include "ExitAfterStart.h"

#include <QCoreApplication>
#include <QTimer>

bool quitAfterStartWhenAsked()
{
    if (qgetenv("SCADA_EXIT_AFTER_START") != "1")
        return false;
    // A zero timer fires once the events already posted (show, layout) ran.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    return true;
}
