#pragma once

// Registers the editor library's compiled-in resources (icons, texts);
// a static library's resources are not registered on their own.
void registerVmEditorResources();
