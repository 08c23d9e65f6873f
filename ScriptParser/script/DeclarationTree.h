#pragma once

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>

// The declaration trees a script object keeps for the compiler and the
// editors: types, top-level variables, external functions and their texts.
namespace DeclarationTree {

// The function entry of one signature text such as "Sin(a:float64):float64"
// or "TTimer.Start(ms:uint32)"; false when the text names no function.
bool parseSignature(const QString &text, const QString &className, ExtQVariant &entry);

// Appends one entry per parsed text to functionTree and maps each function
// name to its latest text in nameTree.
void addFunctionSignatures(ExtQVariant &functionTree, ExtQVariant &nameTree,
                           const QStringList &signatures, const QString &className);

// Copies every member of source into target, replacing members of the same name.
void copyMembers(ExtQVariant &target, const ExtQVariant &source);

// Type name to "name" or "name: comment"; names starting with "__" are left out.
ExtQVariant typeHints(const ExtQVariant &typeTree);
// Variable name to "name: type".
ExtQVariant tagHints(const ExtQVariant &declarations);

} // namespace DeclarationTree
