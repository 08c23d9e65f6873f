#pragma once

// Registers the item icons and branch images of the tree views
// (":/SCADA/Resources/…"). The library is static, so its resources reach the
// program only through this call; calling it again does nothing.
void initIconResources();
