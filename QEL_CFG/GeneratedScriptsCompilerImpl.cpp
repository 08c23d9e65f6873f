/*
 * Checks and compiles generated program texts for the runtime export. A single statement is
 * wrapped in a minimal program and judged by its syntax tree, with no code generated; a whole
 * program goes through a script object that lives for that one call, and failures come back as
 * message texts. The option word calls forward to a script object the caller owns.
 */
#include "GeneratedScriptsCompilerImpl.h"

#include "ScriptObjectDeclarations.h"

#include <ast/AST.h>
#include <ast/CodeMessage.h>
#include <ast/CodeMessageList.h>
#include <parser/ParseRun.h>
#include <parser/TokenKinds.h>
#include <script/PascalWrapper.h>

bool GeneratedScriptsCompilerImpl::isSingleAssignment(const QString& statement)
{
    // The statement in the place the generated program gives it.
    const QString text = QStringLiteral("PROGRAM _a111 \n") + statement + QStringLiteral(";\nEND_PROGRAM");
    const PascalLike::Preprocessor preprocessor;
    PascalLike::ParseRun run(text, &preprocessor);
    if (run.messages.errorCount() != 0)
        return false;
    // Text after END_PROGRAM would be dropped from the program unseen.
    if (!run.parser.la || run.parser.la->kind != PascalLike::TokEOF)
        return false;
    const AST::stProgram* program = run.tree().getIf<AST::stProgram>();
    if (!program || !program->_hasProgram || !program->_decl_part_list._parts.isEmpty())
        return false;
    // Text that brings declarations or parameters along is more than a statement, even if it
    // parses without errors.
    const AST::block& block = program->_program._block;
    if (!block._decl_part_list._parts.isEmpty() || !program->_program._proc_decl._formal_params.isEmpty())
        return false;
    const QList<AST::statement>& statements = block._compoundst._sequence._statements;
    // "a := 1; b := 2" parses too but gives two statements; a lone statement of another type fails
    // the second test.
    return statements.size() == 1 && statements.first().getIf<AST::assignmentst>();
}

bool GeneratedScriptsCompilerImpl::compile(const Program& program, QStringList& messages)
{
    const QString folder = program.projectFolder;
    PascalWrapper script([folder] { return folder; });
    script.setCompileMode(1);
    ScriptObjectDeclarations::declare(&script, program.declarations);
    if (program.hasTarget)
        script.setTargetParams(program.targetParams);
    script.setOptionWord(program.optionWord);
    const bool compiled = script.compileSource(program.text, program.scriptId);
    if (compiled && script.isBuilt())
        return true;

    // Code errors come first. The build error and then the fixed text are added only while the
    // list is still empty, so a failed compile never leaves it empty.
    for (const AST::CodeMessage& message : script.messages().messages()) {
        if (message.severity == AST::CodeMessage::Error)
            messages << message.text;
    }
    if (messages.isEmpty() && !script.buildError().isEmpty())
        messages << script.buildError();
    if (messages.isEmpty())
        messages << QStringLiteral("compiled module not built");
    return false;
}

int GeneratedScriptsCompilerImpl::optionWord(PascalWrapper* script) const
{
    // Without a script object the word reads as 0, and setting it does nothing.
    return script ? script->optionWord() : 0;
}

void GeneratedScriptsCompilerImpl::setOptionWord(PascalWrapper* script, int word)
{
    if (script)
        script->setOptionWord(word);
}

void GeneratedScriptsCompilerImpl::install()
{
    GeneratedScriptsCompiler::install(std::make_shared<GeneratedScriptsCompilerImpl>());
}
