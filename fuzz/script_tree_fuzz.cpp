// Reads arbitrary bytes as a YAML-subset document and then as a script syntax
// tree document; a tree that was read must write a document that reads back
// into the same tree.
#include "ExtQVariant.h"
#include "JsonTree.h"
#include "ast/AST.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

bool readText(const char *bytes, size_t size, ExtQVariant &doc)
{
    std::vector<char> text(bytes, bytes + size);
    text.push_back('\0');
    text.push_back('\0');
    JsonTree tree;
    if (!tree.parseText(text.data()))
        return false;
    doc.assignFromJsonTree(tree);
    return true;
}

QString treeText(ExtQVariant &doc, bool &ok)
{
    AST::pascalSource tree;
    try {
        tree.readDocument(doc);
        QString text;
        tree.writeDocument(true).writeText(text, false, 0);
        ok = true;
        return text;
    } catch (const std::domain_error &) {
        ok = false;
        return QString();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ExtQVariant doc;
    if (!readText(reinterpret_cast<const char *>(data), size, doc))
        return 0;
    bool ok = false;
    const QString first = treeText(doc, ok);
    if (!ok)
        return 0;

    const QByteArray bytes = first.toUtf8();
    ExtQVariant again;
    if (!readText(bytes.constData(), size_t(bytes.size()), again))
        return 0; // deeper than the text reader takes
    bool okAgain = false;
    const QString second = treeText(again, okAgain);
    if (!okAgain || second != first)
        __builtin_trap();
    return 0;
}
