#include "QelZodStartup.h"

#include <CrashHandler.h>
#include <VelmarOpcSource.h>

#include <memory>

int main(int argc, char** argv)
{
    installCrashHandler();
    // The OPC import browses through the runtime server connection.
    setOpcTagSource(std::make_unique<VelmarOpcSource>());
    return qelZodMain(argc, argv);
}
