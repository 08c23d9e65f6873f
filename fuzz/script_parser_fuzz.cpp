// Preprocesses, scans and parses arbitrary bytes as a script text. Every
// input must end in a tree and messages: no crash, hang or unbounded growth.
#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "parser/Parser.h"
#include "parser/Preprocessor.h"
#include "parser/Scanner.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static PascalLike::Preprocessor *preprocessor = [] {
        auto *p = new PascalLike::Preprocessor;
        p->tagIndexMap[QStringLiteral("dev")][QStringLiteral("t1")] = QStringLiteral("T1[12]");
        p->tagIndexMap[QStringLiteral("dev")][QStringLiteral("self")] = QStringLiteral("{$EXTERNTAG:dev:self}[{$x}");
        p->globalTagIndexMap.insert(QStringLiteral("g"), QStringLiteral("G[7]"));
        p->globalTagIndexMap.insert(QStringLiteral("loop"), QStringLiteral("{$EXTERNINDEXTAG:*:loop}[$"));
        return p;
    }();

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    CodeMessageList messages;
    PascalLike::Scanner scanner;
    scanner.setMessageList(&messages);
    scanner.text = preprocessor->preprocess(text, &messages);
    scanner.reset();
    PascalLike::Parser parser(&scanner, &messages);
    parser.parse();
    if (parser.result.which() != 3)
        __builtin_trap();

    // The raw text straight through the scanner as well.
    scanner.text = text;
    scanner.reset();
    while (scanner.scan()->kind != PascalLike::TokEOF) {
    }
    return 0;
}
