// Pastes arbitrary bytes, read as a YAML item document, into a configuration
// tree built from the shipped definitions: under the base, a controller, a
// protocol, an interface and a device, as the configuration view's paste does
// with clipboard text.
#include "FuzzDocument.h"
#include "InsertionRuleTreeModel.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/CommonTreeModel.h>
#include <registry/TreeItemConfigManager.h>

#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    static ConfigurationManager manager;
    (void)silenced;

    ExtQVariant document;
    if (!documentFromYamlBytes(data, size, document))
        return 0;

    InsertionRuleTreeModel model;
    model.definitions = manager.itemConfigManager();
    model.columnTitles = QStringList{QStringLiteral("id"), QStringLiteral("title")};
    ConfigurationItem* plc = model.insertItem(QStringLiteral("plc"), 1, nullptr);
    ConfigurationItem* protocol = model.insertItem(QStringLiteral("modbus_m"), 2, plc);
    protocol->setValue(QStringLiteral("protocol"), QStringLiteral("modbus_m"));
    ConfigurationItem* line = model.insertItem(QStringLiteral("modbus_m"), 3, protocol);
    line->setValue(QStringLiteral("protocol"), QStringLiteral("modbus_m"));
    ConfigurationItem* device = model.insertItem(QStringLiteral("modbus_m"), 4, line);
    device->setValue(QStringLiteral("protocol"), QStringLiteral("modbus_m"));

    for (ConfigurationItem* target : {static_cast<ConfigurationItem*>(nullptr), plc, protocol, line, device}) {
        ConfigurationItem* controller = nullptr;
        model.pasteDocument(controller, target, document);
    }
    return 0;
}
