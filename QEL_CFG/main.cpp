#include "QelZodStartup.h"

#include <CrashHandler.h>

int main(int argc, char** argv)
{
    installCrashHandler();
    return qelZodMain(argc, argv);
}
