#pragma once

// Registers the compiled-in meta-definitions (":/SCADA/internal/…" and
// ":/SCADA/protocols/…"). The library is static, so its resources reach the
// program only through this call; calling it again does nothing.
void initMetaDefinitionResources();
