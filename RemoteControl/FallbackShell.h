#pragma once

#include "AbstractShell.h"

#include <QList>

// Holds one shell per regime as children (the factory gives the agent shell,
// then the SSH shell) without handing them any command. Each sequence
// completes, queued, with code 3 and nothing run, so a caller waiting for the
// callback never stalls.
class FallbackShell : public AbstractShell
{
    Q_OBJECT
public:
    explicit FallbackShell(QObject* parent = nullptr);
    ~FallbackShell() override;

    // A list equal to the current one keeps the existing children.
    void setRegimes(const QList<int>& regimes);

    bool exec(QString command) override;

    QList<int> getRegimes() const { return regimes; }
    QList<AbstractShell*> shells() const { return children; }

private slots:
    void proxyDone(int code, QString result, QString error);

private:
    void deleteChildren();

    // The children get the parent this shell was made with, not this shell.
    QObject* qtParent = nullptr;
    QList<AbstractShell*> children;
    QList<int> regimes;
};
