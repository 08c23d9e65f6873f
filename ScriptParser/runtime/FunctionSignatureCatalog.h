#pragma once

// The script language's built-in functions as signature lines such as
// "Sin(a:float64):float64", in the form PascalWrapper::addFunctionSignatures
// reads. Every script object the configurator prepares gets this list with
// an empty default class name.

#include <QStringList>

// A new list of the 159 lines, always the same lines in the same order.
QStringList functionSignatureCatalog();
