#pragma once

// Registers the resource tree ":/ZavorevOvi/" (the package manager's icons
// and the translation module "ZavorevOvi/ZavorevOvi"); a static library's
// resources are not registered on their own.
void registerZavorevOviResources();
