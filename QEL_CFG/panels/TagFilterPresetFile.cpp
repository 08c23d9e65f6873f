/*
 * Turns rows of device and tag patterns into YAML bytes and back. Reading passes the bytes through
 * a JsonTree into an ExtQVariant list and gives up without rows at the first stage that fails;
 * writing builds the same list of two-text lists and lets ExtQVariant print it.
 */
#include "TagFilterPresetFile.h"

#include "ExtQVariant.h"
#include "JsonTree.h"

#include <QBuffer>

#include <vector>

namespace {

// A text of the pair: a scalar; a nested list or map is not one.
bool presetText(const ExtQVariant& item, QString* text)
{
    if (item.kind != ExtQVariant::Scalar)
        return false;
    *text = item.scalarText();
    return true;
}

TagFilterPreset presetFromEntry(const ExtQVariant& entry)
{
    TagFilterPreset preset;
    // Items after the second are ignored, so a longer entry still gives a row.
    if (entry.kind != ExtQVariant::List || entry.itemList.size() < 2)
        return preset;
    // The device may already be filled in when the tag turns out to be no scalar, hence a fresh
    // preset and not the half-filled one.
    if (!presetText(entry.itemList.at(0), &preset.device) || !presetText(entry.itemList.at(1), &preset.tag))
        return TagFilterPreset();
    return preset;
}

} // namespace

TagFilterPresets readTagFilterPresets(const QByteArray& bytes, bool* ok)
{
    // Set to false up front so that each early return below reports failure.
    if (ok)
        *ok = false;
    // The parser is given a pointer without a length, so a zero byte inside the data would pass
    // for the end of the text.
    if (JsonTree::zeroByteLine(bytes.constData(), size_t(bytes.size())) > 0)
        return {};
    // The text reader needs two zero bytes after the text.
    std::vector<char> text(bytes.constData(), bytes.constData() + bytes.size());
    text.push_back('\0');
    text.push_back('\0');
    JsonTree tree;
    std::vector<JsonTreeDiagnostic> notes;
    if (!tree.parseText(text.data(), &notes))
        return {};
    // A cut or garbled file would replace the table with part of itself.
    for (const JsonTreeDiagnostic& note : notes) {
        if (note.lost)
            return {};
    }
    ExtQVariant document;
    document.assignFromJsonTree(tree);
    if (document.kind != ExtQVariant::List)
        return {};
    TagFilterPresets presets;
    presets.reserve(document.itemList.size());
    for (const ExtQVariant& entry : document.itemList)
        presets.append(presetFromEntry(entry));
    if (ok)
        *ok = true;
    return presets;
}

QByteArray writeTagFilterPresets(const TagFilterPresets& presets)
{
    ExtQVariant document;
    document.makeList();
    for (const TagFilterPreset& preset : presets) {
        ExtQVariant entry;
        entry.makeList();
        entry.append(ExtQVariant(preset.device));
        entry.append(ExtQVariant(preset.tag));
        document.append(entry);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    document.writeToDevice(&buffer, ExtQVariant::Yaml);
    return bytes;
}
