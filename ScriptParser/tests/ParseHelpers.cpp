/*
 * Runs a script text through one parse run, with a preprocessor on request, and hands back the
 * tree, message texts and error count together.
 */
#include "ParseHelpers.h"

namespace ParseHelpers {

Parsed parseScript(const QString &text, bool preprocess)
{
    const PascalLike::Preprocessor preprocessor;
    const PascalLike::ParseRun run(text, preprocess ? &preprocessor : nullptr);
    Parsed parsed;
    parsed.tree = run.tree();
    for (const AST::CodeMessage &m : run.messages.messages())
        parsed.messages << m.toString(true);
    parsed.errors = run.messages.errorCount();
    return parsed;
}

} // namespace ParseHelpers
