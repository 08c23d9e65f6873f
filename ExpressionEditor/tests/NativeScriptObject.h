#pragma once

// A script object as the configurator's editors use it: compile mode 1, the
// built-in function catalogue, the LLVM back end, modules written into
// project for the given controller architecture.

#include "native/CodeGeneratorLLVM.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/PascalWrapper.h"

#include "ExtQVariant.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

inline std::unique_ptr<NativeBackEnd> llvmBackEnd(CodeMessageList* messages, ExternalRegistry* registry)
{
    return std::make_unique<CodeGeneratorLLVM>(messages, registry);
}

inline std::unique_ptr<PascalWrapper> nativeScriptObject(const QTemporaryDir& project,
                                                         const QString& arch = QStringLiteral("x86_64"))
{
    const QString folder = project.path();
    auto script = std::make_unique<PascalWrapper>([folder] { return folder; }, &llvmBackEnd);
    script->setCompileMode(1);
    script->addFunctionSignatures(functionSignatureCatalog(), QString());
    ExtQVariant params;
    params["extraParams"]["arch"] = ExtQVariant(arch);
    script->setTargetParams(params);
    return script;
}
