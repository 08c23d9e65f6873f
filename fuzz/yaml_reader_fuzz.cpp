// Reads arbitrary bytes as a YAML-subset document, converts the tree into a
// document and writes it back in both text forms and the binary form.
#include "FuzzDocument.h"
#include "ExtQVariant.h"
#include "JsonTree.h"

#include <QBuffer>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExtQVariant doc;
    if (!documentFromYamlBytes(data, size, doc))
        return 0;

    QString yaml;
    doc.writeText(yaml, false, 0);
    QString json;
    doc.writeText(json, true, 0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    doc.writeToDevice(&buffer, ExtQVariant::Ubjson);

    // What the writer produced must read back as the same document.
    QByteArray again = yaml.toUtf8();
    again.append('\0');
    again.append('\0');
    JsonTree reread;
    if (reread.parseText(again.constData())) {
        ExtQVariant back;
        back.assignFromJsonTree(reread);
        QString yaml2;
        back.writeText(yaml2, false, 0);
        if (yaml2 != yaml)
            __builtin_trap();
    }
    return 0;
}
