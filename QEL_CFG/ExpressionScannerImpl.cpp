/*
 * Breaks an expression's text into a flat list of tokens, each just a kind, a start and a length,
 * by running the script scanner over it. Each factory call makes a new scanner and each scan a new
 * script object, so nothing carries over between texts.
 */
#include "ExpressionScannerImpl.h"

#include <parser/BlockToken.h>
#include <script/NativeBackEnd.h>
#include <script/PascalWrapper.h>

QList<ExpressionToken> ExpressionScannerImpl::scanExpression(const QString& text)
{
    // Scanning never builds, so the script object gets no code generator.
    PascalWrapper wrapper({}, [](CodeMessageList*, ExternalRegistry*) { return std::unique_ptr<NativeBackEnd>(); });
    wrapper.setCompileMode(2);
    QList<BlockToken> blockTokens;
    wrapper.scanBlockTokens(text, blockTokens);

    QList<ExpressionToken> tokens;
    tokens.reserve(blockTokens.size());
    for (const BlockToken& block : blockTokens) {
        ExpressionToken token;
        token.kind = block.kind;
        token.start = block.charPos;
        token.length = block.length;
        tokens.append(token);
    }
    return tokens;
}

void ExpressionScannerImpl::install()
{
    setExpressionScannerFactory([] { return std::make_unique<ExpressionScannerImpl>(); });
}
