/*
 * Installs the crash handler, then lets wksZodMain run everything and supply the exit code.
 */
#include "WksZodStartup.h"

#include <CrashHandler.h>

int main(int argc, char** argv)
{
    installCrashHandler();
    return wksZodMain(argc, argv);
}
