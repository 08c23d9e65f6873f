#pragma once

#include "AbstractShell.h"

// Placeholder for a controller runtime on this machine: accepts commands
// without running them. Each sequence still completes, with code 3, so that a
// caller waiting for the callback never stalls.
class LocalShell : public AbstractShell
{
    Q_OBJECT
public:
    explicit LocalShell(QObject* parent = nullptr);

    bool exec(QString command) override;
};
