// Wavepull: downloads the new fault records of the configured relays.

#include "WavepullMain.h"

int main(int argc, char *argv[])
{
    return wavepullMain(argc, argv);
}
