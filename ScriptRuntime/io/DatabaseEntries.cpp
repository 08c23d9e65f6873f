#include "entries/EntryFamilies.h"

void provideDatabaseEntries() {}
void endDatabaseRun() {}
