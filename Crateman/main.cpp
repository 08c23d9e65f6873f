/*
 * Passes the arguments on and returns cratemanMain's result as exit code.
 */
#include "CratemanMain.h"

int main(int argc, char** argv)
{
    return cratemanMain(argc, argv);
}
