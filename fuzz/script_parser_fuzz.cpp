// Preprocesses, scans and parses arbitrary bytes as a script text. Every
// input must end in a tree and messages: no crash, hang or unbounded growth.
#include "ast/AST.h"
#include "parser/ParseRun.h"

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
    PascalLike::ParseRun run(text, preprocessor);
    if (run.tree().which() != 3)
        __builtin_trap();

    // The raw text straight through the scanner as well.
    PascalLike::Scanner &scanner = run.scanner;
    scanner.text = text;
    scanner.reset();
    while (scanner.scan()->kind != PascalLike::TokEOF) {
    }
    return 0;
}
