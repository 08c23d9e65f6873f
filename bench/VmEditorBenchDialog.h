#pragma once

// The script dialog's section of vm_editor_bench: F5 in the dialog (click to
// debug line shown) against the memory channel's round trip. Returns the
// lines it printed; "not built" while the section is missing.

#include <QString>

QString runVmEditorDialogBench();
