// Test driver of the script front end.
//   scriptfe tree FILE   read a syntax tree document (YAML or UBJSON) and print it back as YAML

#include "ast/AST.h"

#include <ExtQVariant.h>

#include <QString>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

void usage()
{
    std::fputs("usage: scriptfe tree FILE.yaml\n", stderr);
}

int fail(const QString &file, const QString &reason)
{
    std::fprintf(stderr, "scriptfe: %s: %s\n", file.toLocal8Bit().constData(), reason.toUtf8().constData());
    return 1;
}

int printTree(const QString &file)
{
    ExtQVariant doc;
    QString error;
    if (!doc.load(file, ExtQVariant::BySuffix, &error))
        return fail(file, error.isEmpty() ? QStringLiteral("cannot read the document") : error);

    AST::pascalSource tree;
    ExtQVariant out;
    try {
        tree.readDocument(doc);
        out = tree.writeDocument(true);
    } catch (const std::domain_error &e) {
        return fail(file, QString::fromUtf8(e.what()));
    }
    QString text;
    out.writeText(text, false, 0);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "tree") == 0)
        return printTree(QString::fromLocal8Bit(argv[2]));
    usage();
    return 2;
}
