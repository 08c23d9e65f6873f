#pragma once

#include "ast/CodeMessageList.h"
#include "parser/Parser.h"
#include "parser/Preprocessor.h"
#include "parser/Scanner.h"

#include <QString>

namespace PascalLike {

// One parse of a script text: preprocessed when a preprocessor is given,
// otherwise scanned as it is. The tree, the messages and the scanner (whose
// text the token positions refer to) live as long as the run.
struct ParseRun
{
    ParseRun(const QString &text, const Preprocessor *preprocessor)
        : parser(&scanner, &messages)
    {
        scanner.setMessageList(&messages);
        scanner.text = preprocessor ? preprocessor->preprocess(text, &messages) : text;
        scanner.reset();
        parser.parse();
    }
    ParseRun(const ParseRun &) = delete;
    ParseRun &operator=(const ParseRun &) = delete;

    const AST::pascalSource &tree() const { return parser.result; }

    // The parser keeps pointers to the two members before it.
    CodeMessageList messages;
    Scanner scanner;
    Parser parser;
};

} // namespace PascalLike
