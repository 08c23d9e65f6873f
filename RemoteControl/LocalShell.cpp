#include "LocalShell.h"

#include <QMetaObject>

LocalShell::LocalShell(QObject* parent)
    : AbstractShell(parent)
{
}

bool LocalShell::exec(QString)
{
    // Queued, so the caller of execNext has returned before the sequence ends;
    // the event is dropped with the shell if it is destroyed first.
    const QString error = tr("no command was run");
    QMetaObject::invokeMethod(
        this, [this, error]() { oneDone(LocalApplicationError, QString(), error); }, Qt::QueuedConnection);
    return true;
}
