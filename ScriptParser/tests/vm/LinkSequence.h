#pragma once

// The expression editor's link steps, for tests: a script compiled for the
// VM by a script object, its registry copied into the editor's own, the host
// functions and the runtime value tree bound, the link check run with its
// report captured, the statics given storage and the step limit set.

// First: it keeps Qt's emit keyword off CodeBlock's emit members.
#include "vm/CodeGenerator.h"

#include "FdCapture.h"
#include "MessageClassSignatures.h"
#include "ParseHelpers.h"
#include "ast/CodeMessageList.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "script/DeclarationTree.h"
#include "script/PascalWrapper.h"
#include "types/TypeDef.h"
#include "vm/ExternalRegistry.h"
#include "vm/HostFunctions.h"
#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"
#include "vm/TypeRegistry.h"

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace LinkSequence {

// A script object that compiled one script for the VM against the built-in
// function catalogue, the message and package classes and any further
// signature lines.
struct CompiledScript
{
    explicit CompiledScript(const QString& text, const QStringList& moreSignatures = {})
    {
        CodeGenerator* generator = wrapper.vmBackEnd();
        TypeRegistry* types = generator->registry();
        for (const QString& name : {QStringLiteral("TMessage"), QStringLiteral("TPackage")}) {
            TypeDef* type =
                types->internType(TypeDef(TypeDef::Void, name.toLower(), TypeDef::Structure), true);
            types->nameType(type, name.toLower());
            types->declareClass(name, TypeRef(type), QString());
        }
        ExtQVariant functionTree;
        ExtQVariant nameTree;
        DeclarationTree::addFunctionSignatures(functionTree, nameTree, functionSignatureCatalog(), QString());
        DeclarationTree::addFunctionSignatures(functionTree, nameTree, messageClassSignatures() + moreSignatures,
                                               QString());
        generator->declareExternalFunctions(functionTree);

        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(text);
        messages = parsed.messages;
        compiled = parsed.errors == 0 && generator->compileProgram(parsed.tree);
        for (const AST::CodeMessage& m : wrapper.messages().messages())
            messages << m.toString(true);
    }

    ExternalRegistry& registry() { return *wrapper.externalRegistry(); }

    // The runtime value tree of the script's external variables.
    void fillRuntimeTree(RuntimeNode& root) { wrapper.fillRuntimeModel(root); }

    PascalWrapper wrapper;
    bool compiled = false;
    QStringList messages;
};

struct Report
{
    bool linked = false;
    QString errors;    // the editor's message text
    QByteArray output; // standard output during the check
};

// Links a copy of script into editor with the values of model, in the
// editor's order.
inline Report link(ExternalRegistry& editor, const ExternalRegistry& script, RuntimeNodeModel& model)
{
    Report report;
    editor = script;
    registerStandardFunctions(&editor);
    registerMessageFunctions(&editor);
    model.applyToRegistry(editor);
    QTextStream stream(&report.errors);
    editor.errorStream = &stream;
    {
        FdCapture capture(stdout);
        report.linked = editor.checkExternals();
        report.output = capture.finish();
    }
    editor.errorStream = nullptr;
    editor.allocateStatics();
    editor.runLimit = 1000000;
    stream.flush();
    return report;
}

} // namespace LinkSequence
