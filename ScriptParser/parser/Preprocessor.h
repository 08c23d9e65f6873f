#pragma once

#include <QMap>
#include <QMultiMap>
#include <QSet>
#include <QString>

class CodeMessageList;

namespace PascalLike {

// Prepares a script text for the scanner, line by line, keeping the number
// of lines: drops "//" comment lines, evaluates the IFDEF family, removes
// every "{$...}" directive and replaces the two tag directives by the tag
// text or index from the configuration.
class Preprocessor
{
public:
    // Symbols IFDEF and IFNDEF test.
    QSet<QString> definedSymbols;
    // Device name to (tag name to tag text); the index is the text in "[...]".
    QMap<QString, QMap<QString, QString>> tagIndexMap;
    // Lower-case tag name to tag text over all devices; of several values the
    // one the map lists first counts.
    QMultiMap<QString, QString> globalTagIndexMap;

    // Every input line becomes one output line ended by "\r\n". Warnings and
    // information messages go to messages (may be null).
    QString preprocess(const QString &text, CodeMessageList *messages) const;

private:
    QString tagName(const QString &directive) const;
    QString tagIndex(const QString &directive, int line, CodeMessageList *messages) const;
};

} // namespace PascalLike
