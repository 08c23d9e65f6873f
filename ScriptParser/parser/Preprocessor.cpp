/*
 * Copies script text line by line while carrying out the directives written as "{$...}".
 * Conditional directives switch a skip state that lasts across lines, and tag directives are
 * replaced by text looked up in the tag maps. preprocess() drives the work and calls tagName() and
 * tagIndex() for the replacements; a null result from them removes the directive. Each input line,
 * even a skipped one, writes one line break, so later lines keep their numbers. The maps and
 * symbols are only read, and the skip state is local to one call.
 */
#include "parser/Preprocessor.h"

#include "ast/CodeMessageList.h"

#include <QRegularExpression>
#include <QStringList>

namespace PascalLike {

namespace {

// Text rather than a number because it is inserted into the script, which then sees -1 as the
// index.
const QString kNotFound = QStringLiteral("-1");

// Group 1 of the index pattern, or a null string when the tag text has none.
QString indexOfTagText(const QString &tagText)
{
    // Takes what lies between the first "[" and the next "]": "abc[12].d" gives "12". The closing
    // bracket is not required, so "abc[12" gives the same.
    static const QRegularExpression index(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:[^\\[]*)\\[([^\\]]*).*")),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = index.match(tagText);
    return m.hasMatch() ? m.captured(1) : QString();
}

QRegularExpressionMatch matchDirective(const QString &prefix, const QString &directive)
{
    // The whole directive must match, in any letter case. The device ends at the first colon and
    // the tag takes the rest, so "EXTERNTAG:dev:a:b" has device "dev" and tag "a:b".
    static const QRegularExpression::PatternOptions options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    static const QRegularExpression tagName(QRegularExpression::anchoredPattern(QStringLiteral("EXTERNTAG:([^:]*):(.*)")), options);
    static const QRegularExpression tagIndex(
        QRegularExpression::anchoredPattern(QStringLiteral("EXTERNINDEXTAG:([^:]*):(.*)")), options);
    return (prefix == QLatin1String("EXTERNTAG") ? tagName : tagIndex).match(directive);
}

SourcePosition lineOnly(int line)
{
    // The column is not known to the callers, so it is set to -1 like the other unused fields.
    return SourcePosition(-1, line, -1, -1);
}

} // namespace

QString Preprocessor::tagName(const QString &directive) const
{
    // A malformed directive gives a null string. A well-formed one gives a quoted literal in each
    // case: an unknown device or tag yields '' without a message, so the script still has a string
    // at that place. The device "*" selects the global map.
    const QRegularExpressionMatch m = matchDirective(QStringLiteral("EXTERNTAG"), directive);
    if (!m.hasMatch())
        return QString();
    const QString device = m.captured(1);
    const QString tag = m.captured(2);
    if (device == QLatin1String("*")) {
        const auto it = globalTagIndexMap.constFind(tag);
        return QLatin1Char('\'') + (it != globalTagIndexMap.constEnd() ? it.value() : QString()) + QLatin1Char('\'');
    }
    const auto dev = tagIndexMap.constFind(device);
    if (dev != tagIndexMap.constEnd()) {
        const auto it = dev->constFind(tag);
        if (it != dev->constEnd())
            return QLatin1Char('\'') + it.value() + QLatin1Char('\'');
    }
    return QStringLiteral("''");
}

QString Preprocessor::tagIndex(const QString &directive, int line, CodeMessageList *messages) const
{
    // There are three outcomes for a well-formed directive: "-1" with a warning when the device or
    // tag is unknown, the index with an info message when the tag text has one, and a null string
    // without a message when it has none. The index is inserted unquoted and is not checked to be
    // a number. messages may be null.
    const QRegularExpressionMatch m = matchDirective(QStringLiteral("EXTERNINDEXTAG"), directive);
    if (!m.hasMatch())
        return QString();
    const QString device = m.captured(1);
    const QString tag = m.captured(2);

    QString tagText;
    if (device == QLatin1String("*")) {
        const auto it = globalTagIndexMap.constFind(tag.toLower());
        if (it == globalTagIndexMap.constEnd()) {
            if (messages)
                messages->addWarning(lineOnly(line), QStringLiteral("device tag not found, return -1"));
            return kNotFound;
        }
        tagText = it.value();
    } else {
        const auto dev = tagIndexMap.constFind(device);
        if (dev == tagIndexMap.constEnd()) {
            if (messages)
                messages->addWarning(lineOnly(line), QStringLiteral("device not found, return -1"));
            return kNotFound;
        }
        const auto it = dev->constFind(tag);
        if (it == dev->constEnd()) {
            if (messages)
                messages->addWarning(lineOnly(line), QStringLiteral("device tag not found, return -1"));
            return kNotFound;
        }
        tagText = it.value();
    }
    const QString index = indexOfTagText(tagText);
    if (index.isNull())
        return QString();
    if (messages)
        messages->addInfo(lineOnly(line), QStringLiteral("device tag found, tag index=") + index);
    return index;
}

QString Preprocessor::preprocess(const QString &text, CodeMessageList *messages) const
{
    QString out;
    out.reserve(text.size() + text.size() / 16 + 16);
    int lineNo = 0;
    // A single flag, not a stack: the first ENDIF or IFEND ends the conditional, so conditionals
    // do not nest.
    bool inConditional = false;
    bool skip = false;
    const QChar *const data = text.constData();
    const int length = text.size();
    // Lines end at "\r\n", "\r" or "\n"; the text after the last break is a line too.
    for (int begin = 0, next = 0; begin <= length; begin = next) {
        int end = begin;
        while (end < length && data[end] != QLatin1Char('\n') && data[end] != QLatin1Char('\r'))
            ++end;
        next = end + 1;
        // "\r\n" counts as one break; without this step it would give an extra empty line and
        // shift the line numbers.
        if (end + 1 < length && data[end] == QLatin1Char('\r') && data[end + 1] == QLatin1Char('\n'))
            ++next;
        const QStringRef lineRef(&text, begin, end - begin);
        ++lineNo;
        // Only a "//" in the first column counts. The line is blanked and directives in it have no
        // effect, even inside a conditional.
        if (lineRef.startsWith(QLatin1String("//"))) {
            out += QLatin1String("\r\n");
            continue;
        }
        // Most lines hold no directive: copied as they are.
        if (lineRef.indexOf(QLatin1String("{$")) < 0) {
            if (!skip && lineRef.contains(QChar(0x1A)))
                out += lineRef.toString().remove(QChar(0x1A));
            else if (!skip)
                out += lineRef;
            out += QLatin1String("\r\n");
            continue;
        }
        QString line = lineRef.toString();
        // The line is rebuilt left to right so that many directives on one
        // line cost linear time. Inserted text is never searched again, so a
        // tag text holding a directive cannot expand forever; a "{" left
        // before a removed directive may still open the next one.
        QString done;
        int i = 0;
        // True after a directive that inserted nothing. In "{{$X}$ENDIF}", removing "{$X}" leaves
        // "{" in done and "$" next in line, which together open the ENDIF directive.
        bool joinable = false;
        for (;;) {
            int start;
            if (joinable && done.endsWith(QLatin1Char('{')) && i < line.size() && line[i] == QLatin1Char('$')) {
                done.chop(1);
                // Only the "$" is skipped here, since the "{" was already copied to done and has
                // just been taken back; the other branch skips both characters.
                start = i + 1;
            } else {
                const int p = line.indexOf(QLatin1String("{$"), i);
                if (p < 0) {
                    done += line.midRef(i);
                    break;
                }
                done += line.midRef(i, p - i);
                start = p + 2;
            }
            const int e = line.indexOf(QLatin1Char('}'), start);
            if (e < 0) {
                // Without its "}" the directive runs to the end of the line.
                if (messages)
                    messages->addError(SourcePosition(-1, lineNo, done.size() + 1, -1),
                                       QStringLiteral("Unclosed preprocessor directive"));
                // The text before the directive is kept and the rest of the line is dropped. The
                // reported column counts in the rebuilt line, after earlier replacements.
                break;
            }
            const QString directive = line.mid(start, e - start);
            i = e + 1;

            QString inserted;
            if (directive.startsWith(QLatin1String("IFDEF "), Qt::CaseInsensitive)) {
                inConditional = true;
                // The symbol is everything after the one space up to the brace, untrimmed:
                // "{$IFDEF A }" looks for "A " with its blank.
                skip = !definedSymbols.contains(directive.mid(6));
            } else if (directive.startsWith(QLatin1String("IFNDEF "), Qt::CaseInsensitive)) {
                inConditional = true;
                skip = definedSymbols.contains(directive.mid(7));
            } else if (directive.startsWith(QLatin1String("ELSE"), Qt::CaseInsensitive)) {
                // An ELSE outside a conditional is ignored; otherwise it would start skipping text
                // that no condition governs.
                if (inConditional)
                    skip = !skip;
            } else if (directive.startsWith(QLatin1String("IFEND"), Qt::CaseInsensitive)
                       || directive.startsWith(QLatin1String("ENDIF"), Qt::CaseInsensitive)) {
                inConditional = false;
                skip = false;
            } else if (directive.startsWith(QLatin1String("EXTERNTAG"), Qt::CaseInsensitive)) {
                inserted = tagName(directive);
            } else if (directive.startsWith(QLatin1String("EXTERNINDEXTAG"), Qt::CaseInsensitive)) {
                inserted = tagIndex(directive, lineNo, messages);
            }
            // A directive that matched none of the cases has inserted nothing and so simply
            // disappears from the text.
            done += inserted;
            joinable = inserted.isEmpty();
        }
        line = done;
        // The state after the last directive decides for the whole line: text sharing a line with
        // a closing ENDIF is kept, text sharing one with a failing IFDEF is dropped.
        if (skip)
            line.clear();
        // Done after the replacements, so the character is removed from inserted tag texts too.
        line.remove(QChar(0x1A));
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

} // namespace PascalLike
