#pragma once

// Ways a program gets into a ScriptVm for the driver and the tests: a script
// compiled by the VM code generator against the standard function
// signatures, a program hex text, and the image form of `scriptfe vm --image`.

#include <QByteArray>
#include <QString>
#include <QStringList>

class ScriptVm;

namespace VmPrograms {

// Compiles script into vm; false with the compiler's messages otherwise.
bool compileScript(const QByteArray& script, ScriptVm& vm, QStringList& messages);

// Reads an image document into vm (replacing its program); false with the
// reason otherwise.
bool loadImage(const QByteArray& json, ScriptVm& vm, QString& reason);

} // namespace VmPrograms
