#pragma once

// A whole script lowered for x86_64 by a fixture's generator.

#include "ParseHelpers.h"

#include "native/CodeGeneratorLLVM.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

inline void lowerTreeForX86_64(CodeGeneratorLLVM& generator, const AST::pascalSource& tree)
{
    ExtQVariant params;
    params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QStringLiteral("x86_64");
    generator.setTargetParams(params);
    generator.compileProgram(tree);
}

// Parses text with the preprocessor (it must parse cleanly) and lowers it;
// false on a parse error.
inline bool lowerScriptForX86_64(CodeGeneratorLLVM& generator, const QString& text)
{
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(text, true);
    EXPECT_EQ(parsed.errors, 0) << parsed.messages.join(QLatin1Char('\n')).toStdString();
    if (parsed.errors)
        return false;
    lowerTreeForX86_64(generator, parsed.tree);
    return true;
}
