#pragma once

#include "export/GeneratedScripts.h"

#include <ExtQVariant.h>

#include <QList>

class ConfigurationItem;
class ConfigurationManager;
class DeviceTable;
class ScriptTextInterface;

// The records of a logic node and the enabled items of its subtree for the
// soft-controller document: cycle, libraries, module and the declarations of
// the item's tags and messages with their runtime identifiers.
class LogicNodeScripts
{
public:
    explicit LogicNodeScripts(ConfigurationManager* manager) : m_manager(manager) {}

    // One record per enabled item of the subtree, depth first. False at the
    // first item whose module is not loaded (records appended before stay).
    bool createLogicNodeScripts(ConfigurationItem* controller, ConfigurationItem* item,
                                QList<RuntimeScript>& scripts);
    // Fills one record; false, with "Script error %1 in: %2" (severity 3),
    // when the item's compiled module is not loaded.
    bool createLogicNodeScript(RuntimeScript& record, ConfigurationItem* controller, ConfigurationItem* item);

    // Appends the library and, depth first, the libraries it uses; each
    // library once, so libraries that use each other end the walk.
    static void collectLibraries(ScriptTextInterface* library, QList<ScriptTextInterface*>& list);
    // A deep copy of the class description whose member names have every
    // "/" replaced by ".".
    static ExtQVariant contextMembers(const ExtQVariant& classDescription);

    // Declaration rows of the item's tag declarations (name to "type",
    // "rowIds", "readwrite") against its classes tree.
    static void declareTags(DeviceTable* declarations, const ExtQVariant& tags, const ExtQVariant& classes);
    // Declaration rows of the item's message declarations (name to "rowIds",
    // "context_type"); a row id indexes the controller's message list, one
    // outside it is skipped.
    static void declareMessages(DeviceTable* declarations, const ExtQVariant& messages, const ExtQVariant& classes,
                                const DeviceTable* messageList);

private:
    ConfigurationManager* m_manager = nullptr; // not owned
};
