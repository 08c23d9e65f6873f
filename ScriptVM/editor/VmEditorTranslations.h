#pragma once

// The editor library's Russian texts, compiled in as ":/ScriptVM/ScriptVMEditor.qm";
// a static library's resources are not registered on their own.
void registerVmEditorTranslations();
