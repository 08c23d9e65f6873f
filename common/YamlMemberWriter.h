#pragma once

class ExtQVariant;
class QByteArray;
class QIODevice;
class QString;
class QVariant;

// A YAML document written a member or an item at a time, in the bytes the
// whole tree would give: the lines of one member of a block map, or of one
// item of a block list, at the indent of the map or list (2 spaces a level).
// False when a write to the device failed.

// Whether the writer puts the node on its key's or dash's line ({...},
// [...] or a scalar) rather than in lines of its own below.
bool yamlWritesInline(const ExtQVariant& node);
bool writeYamlMember(QIODevice* device, const QString& key, const ExtQVariant& value, int indent);
bool writeYamlItem(QIODevice* device, const ExtQVariant& item, int indent);
// The key's line of a member whose value is not written inline; its lines follow at indent + 1.
bool writeYamlMemberKey(QIODevice* device, const QString& key, int indent);
// The dash's line of an item that is not written inline; its lines follow at indent + 1.
bool writeYamlItemDash(QIODevice* device, int indent);
// A scalar's text as the writer puts it inline (in "[...]" or after a key),
// appended to out in UTF-8; "~" for an invalid value.
void appendYamlScalar(QByteArray& out, const QVariant& value);
