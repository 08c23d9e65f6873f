#pragma once

// Controller processors the native back end builds for.

#include <QString>

namespace NativeTarget {

// The target triple of a processor name ("x86", "x86_64", "stm32mp1", "arm",
// "arm64"; case-sensitive); empty for any other name.
QString tripleForArch(const QString& arch);

// True when code for the processor uses the large code model ("x86_64").
bool largeCodeModel(const QString& arch);

// The data layout of a target triple (x86, ARM and AArch64 families); empty,
// with the reason in error when given, when LLVM has no target for it.
QString dataLayoutFor(const QString& triple, QString* error = nullptr);

} // namespace NativeTarget
