#pragma once

#include <QSet>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class PascalWrapper;
class QTextDocument;

namespace VmEditor {

// Colours each line from the script object's token scan, then the line's
// "//" comment over the tokens.
class ScriptHighlight : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    enum Format {
        ReservedWord,
        Operator,
        Literal,
        Number,
        Comment,
        Identifier,
        KnownName,
        FormatCount
    };

    explicit ScriptHighlight(QTextDocument *document);

    // Stores the object and takes its function names once.
    void setScriptObject(PascalWrapper *object);
    PascalWrapper *scriptObject() const { return wrapper; }
    const QSet<QString> &knownNames() const { return names; }
    const QTextCharFormat &format(Format which) const { return formats[which]; }

protected:
    void highlightBlock(const QString &text) override;

private:
    PascalWrapper *wrapper = nullptr;
    QSet<QString> names; // lower case
    QTextCharFormat formats[FormatCount];
};

} // namespace VmEditor
