#pragma once

#include <items/CellText.h>

// The script scanner behind the device tables' expression identifiers: a
// temporary script object in expression mode scans each text.
class ExpressionScannerImpl : public ExpressionScanner
{
public:
    QList<ExpressionToken> scanExpression(const QString& text) override;

    // Makes expressionIdentifiers use this scanner.
    static void install();
};
