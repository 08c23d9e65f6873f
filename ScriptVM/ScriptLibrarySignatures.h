#pragma once

// The standard routines of VM scripts as the compiler's external
// declarations ("Sin(a:real):real", ...), in the order the script dialog and
// the expression cells hand them to PascalWrapper::addFunctionSignatures
// with an empty library name. The routines themselves are bound by
// registerStandardFunctions under the declarations' names folded to lower
// case.

#include <QStringList>

// A new list of the forty declarations, always the same texts in the same order.
QStringList ScriptLibrarySignatures();
