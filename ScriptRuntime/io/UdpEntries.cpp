#include "entries/EntryFamilies.h"

void provideUdpEntries() {}
void endUdpRun() {}
