#pragma once

#include <QStringList>

class PascalWrapper;

namespace VmEditor {

// The completion words of an expression from the script object's completion
// context: its ready name list, else the members of the expression's result
// type, its parent chain and its first contained type's chain, sorted.
QStringList completionWords(PascalWrapper &scriptObject, const QString &expression);

} // namespace VmEditor
