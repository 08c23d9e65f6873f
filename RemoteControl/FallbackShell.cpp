#include "FallbackShell.h"

#include "ShellFactory.h"

#include <QMetaObject>

FallbackShell::FallbackShell(QObject* parent)
    : AbstractShell(parent)
    , qtParent(parent)
{
}

FallbackShell::~FallbackShell()
{
    deleteChildren();
}

void FallbackShell::deleteChildren()
{
    // Taken out of the list first: a child's destroyed() handler must not
    // touch the list while it is walked.
    const QList<AbstractShell*> old = children;
    children.clear();
    qDeleteAll(old);
}

void FallbackShell::setRegimes(const QList<int>& newRegimes)
{
    if (newRegimes == regimes)
        return;
    regimes = newRegimes;
    deleteChildren();
    for (int regime : regimes) {
        AbstractShell* child = createShell(regime, qtParent);
        if (!child)
            continue;
        connect(child, &AbstractShell::done, this, &FallbackShell::proxyDone);
        // A child deleted by its Qt parent first must not be deleted again.
        connect(child, &QObject::destroyed, this, [this](QObject* gone) {
            for (int i = children.size() - 1; i >= 0; --i) {
                if (static_cast<QObject*>(children.at(i)) == gone)
                    children.removeAt(i);
            }
        });
        children.append(child);
    }
}

bool FallbackShell::exec(QString)
{
    if (children.isEmpty())
        return false;
    // Queued, so the caller of execNext has returned before the sequence ends;
    // the event is dropped with the shell if it is destroyed first.
    const QString error = tr("no command was run");
    QMetaObject::invokeMethod(
        this, [this, error]() { oneDone(LocalApplicationError, QString(), error); }, Qt::QueuedConnection);
    return true;
}

void FallbackShell::proxyDone(int, QString, QString)
{
}
