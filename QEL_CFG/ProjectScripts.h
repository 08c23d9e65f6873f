#pragma once

#include <QMap>
#include <QMultiMap>
#include <QString>

#include <functional>

class ConfigurationItem;
class ConfigurationManager;
class DeviceTableModel;
class PascalWrapper;
class ScriptHolder;

// The scripts of an open project as the script editor window compiles them:
// the script object is told the target and the tag maps of the script's
// item, then the script is compiled with the libraries it uses.
namespace ProjectScripts {

// The controller's parameter tree (outside a controller: the last top-level
// controller's) and the tag maps of the item's external tags.
void prepareTarget(PascalWrapper* wrapper, ScriptHolder* holder, ConfigurationItem* root);

// Device name to (tag to name) and tag to name, from the external tag table.
void buildTagMaps(const DeviceTableModel* externalTags, QMap<QString, QMap<QString, QString>>& nested,
                  QMultiMap<QString, QString>& flat);

// One line per script: its item's id path, then ": compiled" or the errors.
using Report = std::function<void(const QString& path, bool compiled, const QString& text)>;

// Compiles the library scripts, then every item script with text, in tree
// order, on the manager's script object; true when all compiled.
bool compileAll(ConfigurationManager& manager, const Report& report);

} // namespace ProjectScripts
