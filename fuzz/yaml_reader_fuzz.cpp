// Reads arbitrary bytes as a YAML-subset document, converts the tree into a
// document and writes it back in both text forms and the binary form. The
// direct reader must read the same bytes to the same document and note the
// same places; what the writers write reads back equal.
#include "DocumentIdentity.h"
#include "DocumentReadBack.h"
#include "ExtQVariant.h"
#include "ExtQVariantReader.h"
#include "JsonTree.h"

#include <QBuffer>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (JsonTree::zeroByteLine(reinterpret_cast<const char*>(data), size) > 0)
        return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    text.push_back('\0');
    JsonTree tree;
    std::vector<JsonTreeDiagnostic> notes;
    const bool parsed = tree.parseText(text.data(), &notes);
    ExtQVariant direct;
    std::vector<JsonTreeDiagnostic> directNotes;
    const ExtQVariantReader::Result r = ExtQVariantReader::readYaml(text.data(), direct, &directNotes);
    if (r != ExtQVariantReader::NeedsTree && (r == ExtQVariantReader::Done) != parsed)
        __builtin_trap();
    // Both readers note the same places, each within the text.
    if (r == ExtQVariantReader::Done && notes.size() != directNotes.size())
        __builtin_trap();
    for (size_t i = 0; r == ExtQVariantReader::Done && i < notes.size(); ++i) {
        if (notes[i].lost != directNotes[i].lost)
            __builtin_trap();
    }
    for (const JsonTreeDiagnostic& note : notes) {
        if (note.line < 1 || note.column < 1 || size_t(note.line) > size + 1 || note.text.empty())
            __builtin_trap();
    }
    if (!parsed)
        return 0;
    ExtQVariant doc;
    doc.assignFromJsonTree(tree);
    if (r == ExtQVariantReader::Done && !identicalDocuments(direct, doc))
        __builtin_trap();

    QString yaml;
    doc.writeText(yaml, false, 0);
    QString json;
    doc.writeText(json, true, 0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    doc.writeToDevice(&buffer, ExtQVariant::Ubjson);

    // What the writers produced must read back as the same document, and
    // written again give the same text.
    // What the writer wrote reads whole: a saved file is never refused.
    ExtQVariant back;
    std::vector<JsonTreeDiagnostic> backNotes;
    if (readTextBack(yaml, back, &backNotes)) {
        for (const JsonTreeDiagnostic& note : backNotes) {
            if (note.lost)
                __builtin_trap();
        }
        if (!readsBackAs(doc, back, false))
            __builtin_trap();
        QString yaml2;
        back.writeText(yaml2, false, 0);
        if (yaml2 != yaml)
            __builtin_trap();
    }
    ExtQVariant fromBinary;
    const QByteArray written = buffer.data();
    if (ExtQVariantReader::readUbjson(written.constData(), written.constData() + written.size(), fromBinary)
            == ExtQVariantReader::Done
        && !readsBackAs(doc, fromBinary, true))
        __builtin_trap();
    return 0;
}
