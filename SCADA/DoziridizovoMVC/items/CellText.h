#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// A token the script scanner found in an expression.
struct ExpressionToken
{
    enum Kind { Identifier = 5 };
    int kind = 0;
    int start = 0;  // position in the scanned text
    int length = 0;
};

// The script scanner as the cell conversions need it. The script library
// installs a factory; each scan gets a fresh scanner in expression mode.
class ExpressionScanner
{
public:
    virtual ~ExpressionScanner() = default;
    virtual QList<ExpressionToken> scanExpression(const QString& text) = 0;
};

using ExpressionScannerFactory = std::function<std::unique_ptr<ExpressionScanner>()>;

// Installs (or, with an empty factory, removes) the scanner factory.
void setExpressionScannerFactory(ExpressionScannerFactory factory);

// Identifiers a binding expression names. Results are cached per text for
// the whole run. Without a scanner the set is empty and nothing is cached.
QSet<QString> expressionIdentifiers(const QString& expression);

// Upper-case hex digits of a hex byte string: an optional "0x" is dropped,
// blanks are skipped, "quoted parts" give their Latin-1 bytes (a backslash
// escapes a quote or a backslash; a quoted character beyond Latin-1 gives 00
// and counts as an error). Other characters are dropped and counted in errors. With spaced the digits come in blank-separated pairs.
QString normalizeHexString(const QString& text, int* errors = nullptr, bool spaced = false);
