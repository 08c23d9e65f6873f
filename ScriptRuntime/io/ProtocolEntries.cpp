#include "entries/EntryFamilies.h"

void provideProtocolEntries() {}
void endProtocolRun() {}
