#include "parser/Preprocessor.h"

#include "ast/CodeMessageList.h"

#include <QRegularExpression>
#include <QStringList>

namespace PascalLike {

namespace {

const QString kNotFound = QStringLiteral("-1");

// Group 1 of the index pattern, or a null string when the tag text has none.
QString indexOfTagText(const QString &tagText)
{
    static const QRegularExpression index(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:[^\\[]*)\\[([^\\]]*).*")),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = index.match(tagText);
    return m.hasMatch() ? m.captured(1) : QString();
}

QRegularExpressionMatch matchDirective(const QString &pattern, const QString &directive)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::CaseInsensitiveOption
                                    | QRegularExpression::DotMatchesEverythingOption);
    return re.match(directive);
}

SourcePosition lineOnly(int line)
{
    return SourcePosition(-1, line, -1, -1);
}

} // namespace

QString Preprocessor::tagName(const QString &directive) const
{
    const QRegularExpressionMatch m = matchDirective(QStringLiteral("EXTERNTAG:([^:]*):(.*)"), directive);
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
    const QRegularExpressionMatch m = matchDirective(QStringLiteral("EXTERNINDEXTAG:([^:]*):(.*)"), directive);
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
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineBreak);

    QString out;
    out.reserve(text.size() + lines.size() + 16);
    int lineNo = 0;
    bool inConditional = false;
    bool skip = false;

    for (QString line : lines) {
        ++lineNo;
        if (line.startsWith(QLatin1String("//"))) {
            out += QLatin1String("\r\n");
            continue;
        }
        int from = 0;
        for (int p = line.indexOf(QLatin1String("{$"), from); p >= 0; p = line.indexOf(QLatin1String("{$"), from)) {
            const int e = line.indexOf(QLatin1Char('}'), p);
            if (e < 0) {
                // Without its "}" the directive runs to the end of the line.
                if (messages)
                    messages->addError(SourcePosition(-1, lineNo, p + 1, -1),
                                       QStringLiteral("Unclosed preprocessor directive"));
                line.truncate(p);
                break;
            }
            const QString directive = line.mid(p + 2, e - p - 2);
            line.remove(p, e - p + 1);

            QString inserted;
            if (directive.startsWith(QLatin1String("IFDEF "), Qt::CaseInsensitive)) {
                inConditional = true;
                skip = !definedSymbols.contains(directive.mid(6));
            } else if (directive.startsWith(QLatin1String("IFNDEF "), Qt::CaseInsensitive)) {
                inConditional = true;
                skip = definedSymbols.contains(directive.mid(7));
            } else if (directive.startsWith(QLatin1String("ELSE"), Qt::CaseInsensitive)) {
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
            line.insert(p, inserted);
            // Inserted text is never searched again, so a tag text holding a
            // directive cannot expand forever; a "{" left before a removed
            // directive may still open the next one.
            from = inserted.isEmpty() ? qMax(0, p - 1) : p + inserted.size();
        }
        if (skip)
            line.clear();
        line.remove(QChar(0x1A));
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

} // namespace PascalLike
