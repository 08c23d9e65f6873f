// Reads arbitrary bytes as a binary document and converts and rewrites it.
// The direct reader must read the same bytes to the same document.
#include "BinaryStream.h"
#include "DocumentIdentity.h"
#include "DocumentReadBack.h"
#include "ExtQVariant.h"
#include "ExtQVariantReader.h"
#include "JsonTree.h"
#include "MemoryStream.h"

#include <QBuffer>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the end is caught.
    std::vector<char> bytes(data, data + size);
    MemoryStream memory(bytes.data(), bytes.data() + bytes.size());
    BinaryStream in(&memory, 7);
    JsonTree tree;
    const bool parsed = tree.parseUbjson(in);
    ExtQVariant direct;
    const ExtQVariantReader::Result r
        = ExtQVariantReader::readUbjson(bytes.data(), bytes.data() + bytes.size(), direct);
    if (r != ExtQVariantReader::NeedsTree && (r == ExtQVariantReader::Done) != parsed)
        __builtin_trap();
    if (!parsed)
        return 0;
    std::string text;
    tree.scalarTextCopy(text);
    tree.toUInt64();
    ExtQVariant doc;
    doc.assignFromJsonTree(tree);
    if (r == ExtQVariantReader::Done && !identicalDocuments(direct, doc))
        __builtin_trap();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    doc.writeToDevice(&buffer, ExtQVariant::Ubjson);
    QString yaml;
    doc.writeText(yaml, false, 0);

    // Our own binary form reads back as the same document.
    QByteArray written = buffer.data();
    MemoryStream memory2(written.data(), written.data() + written.size());
    BinaryStream in2(&memory2, 7);
    JsonTree tree2;
    if (tree2.parseUbjson(in2)) {
        ExtQVariant back;
        back.assignFromJsonTree(tree2);
        QBuffer buffer2;
        buffer2.open(QIODevice::WriteOnly);
        back.writeToDevice(&buffer2, ExtQVariant::Ubjson);
        if (buffer2.data() != written || !readsBackAs(doc, back, true))
            __builtin_trap();
    }
    // And its text form as the same texts.
    ExtQVariant back;
    if (readTextBack(yaml, back) && !readsBackAs(doc, back, false))
        __builtin_trap();
    return 0;
}
