/*
 * Extracts identifiers from expressions and turns mixed hex and quoted text into plain hex digits.
 * The scanner comes from a factory that must be installed before expressionIdentifiers can find
 * anything; its results are kept in a process-wide cache keyed by the expression text.
 * normalizeHexString uses neither.
 */
#include "items/CellText.h"

#include <QHash>

#include <utility>

namespace {

ExpressionScannerFactory& scannerFactory()
{
    static ExpressionScannerFactory factory;
    return factory;
}

QHash<QString, QSet<QString>>& identifierCache()
{
    static QHash<QString, QSet<QString>> cache;
    return cache;
}

const char kHexDigits[] = "0123456789ABCDEF";

void appendByte(QString& out, unsigned byte)
{
    out.append(QLatin1Char(kHexDigits[(byte >> 4) & 0xF]));
    out.append(QLatin1Char(kHexDigits[byte & 0xF]));
}

} // namespace

void setExpressionScannerFactory(ExpressionScannerFactory factory)
{
    // Sets already cached stay in use, because the cache key does not include the factory.
    scannerFactory() = std::move(factory);
}

QSet<QString> expressionIdentifiers(const QString& expression)
{
    QHash<QString, QSet<QString>>& cache = identifierCache();
    const auto cached = cache.constFind(expression);
    if (cached != cache.constEnd())
        return cached.value();

    QSet<QString> result;
    // Returning without caching lets the same expression be scanned once a factory is installed.
    if (!scannerFactory())
        return result;
    std::unique_ptr<ExpressionScanner> scanner = scannerFactory()();
    if (!scanner)
        return result;
    const QList<ExpressionToken> tokens = scanner->scanExpression(expression);
    for (const ExpressionToken& token : tokens) {
        if (token.kind != ExpressionToken::Identifier)
            continue;
        // A scanner that reports a range outside the text gets it clipped.
        if (token.start < 0 || token.length <= 0 || token.start >= expression.size())
            continue;
        result.insert(expression.mid(token.start, token.length));
    }
    // Empty results are cached too, so an expression without identifiers is scanned once.
    cache.insert(expression, result);
    return result;
}

// Adds to errors without resetting it, so the caller sets the starting count. For example 0x1f "A"
// gives 1F41, or 1F 41 when spaced, as the quoted letter becomes its byte 41.
QString normalizeHexString(const QString& text, int* errors, bool spaced)
{
    int i = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        i = 2;

    QString digits;
    digits.reserve(text.size() * 2);
    const int n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            ++i;
            while (i < n && text.at(i) != QLatin1Char('"')) {
                QChar q = text.at(i);
                // A backslash escapes only a quote or another backslash; before anything else it
                // is a byte of its own, 5C.
                if (q == QLatin1Char('\\') && i + 1 < n
                    && (text.at(i + 1) == QLatin1Char('"') || text.at(i + 1) == QLatin1Char('\\'))) {
                    q = text.at(i + 1);
                    ++i;
                }
                if (q.unicode() > 0xFF && errors)
                    ++*errors; // no Latin-1 byte for it
                // A character above 0xFF still takes up one byte, written as 00, so later bytes
                // keep their positions.
                appendByte(digits, q.unicode() <= 0xFF ? q.unicode() : 0);
                ++i;
            }
            // With an unclosed quote this steps past the end, which simply ends the outer loop.
            ++i; // closing quote
            continue;
        }
        const QChar u = c.toUpper();
        if ((u >= QLatin1Char('0') && u <= QLatin1Char('9')) || (u >= QLatin1Char('A') && u <= QLatin1Char('F')))
            digits.append(u);
        else if (c != QLatin1Char(' ') && errors)
            ++*errors;
        ++i;
    }

    if (!spaced)
        return digits;
    QString paired;
    paired.reserve(digits.size() + digits.size() / 2);
    for (int k = 0; k < digits.size(); ++k) {
        // Pairs are counted from the left, so an odd digit is left alone at the end: ABC becomes
        // AB C.
        if (k > 0 && k % 2 == 0)
            paired.append(QLatin1Char(' '));
        paired.append(digits.at(k));
    }
    return paired;
}
