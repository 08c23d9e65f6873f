#pragma once

// Script objects of the VM tests: the expression cells' set-up without a
// native back end (VM code only), and their messages as one text.

#include "ScriptLibrarySignatures.h"

#include "ast/CodeMessageList.h"
#include "script/NativeBackEnd.h"
#include "script/PascalWrapper.h"

#include <QStringList>

#include <memory>

namespace VmTest {

inline std::unique_ptr<PascalWrapper> vmExpressionObject(int compileMode)
{
    auto object = std::make_unique<PascalWrapper>(
        PascalWrapper::ProjectDirectoryProvider(),
        [](CodeMessageList*, ExternalRegistry*) { return std::unique_ptr<NativeBackEnd>(); });
    prepareVmExpressionObject(*object);
    object->setCompileMode(compileMode);
    return object;
}

inline QString messageTexts(const PascalWrapper& object)
{
    QStringList texts;
    for (const AST::CodeMessage& message : object.messages().messages())
        texts << message.toString(true);
    return texts.join(QLatin1Char('\n'));
}

} // namespace VmTest
