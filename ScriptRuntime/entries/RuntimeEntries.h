#pragma once

// Makes the runtime entry implementations known to every entry table built
// from now on. Idempotent; the loader calls it before building its table.

void installRuntimeEntries();
