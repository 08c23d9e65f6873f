/*
 * Turns the built-in signature lines into a readable listing by passing them through
 * DeclarationTree and printing what came back. runCatalogueCommand gathers the whole text in one
 * string; recordLines formats the newest record and calls argumentLine for its arguments. The
 * record list grows across the loop, and its size before and after a call tells whether the line
 * yielded a record.
 */
#include "CatalogueCommand.h"

#include "CommandOutput.h"

#include "runtime/FunctionSignatureCatalog.h"
#include "script/DeclarationTree.h"

#include <ExtQVariant.h>

#include <QString>
#include <QStringList>

namespace {

QString text(const ExtQVariant& node, const char* key)
{
    return node.value(QString::fromLatin1(key)).scalarText();
}

QString argumentLine(const ExtQVariant& arg)
{
    QString line = QStringLiteral("    %1 type=%2").arg(text(arg, "name"), text(arg, "typeName"));
    if (arg.value(QStringLiteral("ref")).scalar.toBool())
        line += QStringLiteral(" ref");
    // An argument without an array size has empty text here, so its line ends after the type or
    // the ref mark.
    const ExtQVariant& size = arg.value(QStringLiteral("arraySize"));
    if (!size.scalarText().isEmpty())
        line += QStringLiteral(" size=") + size.scalarText();
    return line + QLatin1Char('\n');
}

QString recordLines(const ExtQVariant& record)
{
    QString out = QStringLiteral("  name=") + text(record, "name");
    const QString className = text(record, "className");
    if (!className.isEmpty())
        out += QStringLiteral(" class=") + className;
    const QString result = text(record, "typeName");
    const ExtQVariant& args = record.value(QStringLiteral("args"));
    out += QStringLiteral(" result=%1 args=%2\n")
               .arg(result.isEmpty() ? QStringLiteral("(none)") : result)
               .arg(args.size());
    for (int i = 0; i < args.size(); ++i)
        out += argumentLine(args.itemList.at(i));
    return out;
}

} // namespace

void printCatalogueUsage(FILE* stream)
{
    std::fputs("       scriptfe catalogue   the built-in function signatures, each with the record read from it\n",
               stream);
}

int runCatalogueCommand(int argc, char**)
{
    if (argc != 0) {
        std::fputs("scriptfe catalogue: no arguments\n", stderr);
        printCatalogueUsage(stderr);
        return 2;
    }
    const QStringList lines = functionSignatureCatalog();
    // One line at a time through the reader, so each record stays with its line.
    ExtQVariant records;
    ExtQVariant names;
    QString out;
    for (int i = 0; i < lines.size(); ++i) {
        // A grown list means the reader accepted the line: with 38 records before and 39 after,
        // the new one is at index 38. An unchanged size gives the no-record line.
        const int before = records.size();
        DeclarationTree::addFunctionSignatures(records, names, {lines.at(i)}, QString());
        // The signature text is substituted last, so a percent sign in it cannot be taken for a
        // place marker.
        out += QStringLiteral("%1 %2\n").arg(i + 1).arg(lines.at(i));
        if (records.size() > before)
            out += recordLines(records.itemList.at(records.size() - 1));
        else
            out += QStringLiteral("  (no record)\n");
    }
    out += QStringLiteral("%1 lines, %2 records\n").arg(lines.size()).arg(records.size());
    writeOut(out);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
