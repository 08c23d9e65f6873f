#pragma once

// The standard routines of VM scripts as the compiler's external
// declarations ("Sin(a:real):real", ...), in the order the script dialog and
// the expression cells hand them to PascalWrapper::addFunctionSignatures
// with an empty library name. The routines themselves are bound by
// registerStandardFunctions under the declarations' names folded to lower
// case.

#include <QStringList>

class PascalWrapper;

// A new list of the forty declarations, always the same texts in the same order.
QStringList ScriptLibrarySignatures();

// Sets a script object up as the expression cells use it: VM code, the
// forty declarations and the external variable "_Result" of type "Double".
// The compile mode is the caller's.
void prepareVmExpressionObject(PascalWrapper& object);
