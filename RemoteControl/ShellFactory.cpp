/*
 * Turns a regime number into a newly allocated shell, handing the parent on to its constructor.
 */
#include "ShellFactory.h"

#include "FallbackShell.h"
#include "LocalShell.h"
#include "SshShell.h"
#include "TelnetShell.h"
#include "ZurerareShell.h"

AbstractShell* createShell(int regime, QObject* parent)
{
    switch (regime) {
    case 0:
        return new TelnetShell(parent);
    case 1:
        return new ZurerareShell(parent);
    case 2:
        return new SshShell(parent);
    case 3:
        return new LocalShell(parent);
    case 4: {
        // The list holds numbers of this same switch, so renumbering a case means changing it too.
        auto* shell = new FallbackShell(parent);
        shell->setRegimes({1, 2});
        return shell;
    }
    default:
        return nullptr;
    }
}
