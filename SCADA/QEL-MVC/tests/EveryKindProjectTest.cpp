#include "CopyFolder.h"
#include "ShippedManager.h"
#include "TestFixtures.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <registry/TreeItemConfigManager.h>

#include <ExtQVariant.h>

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;

// One controller with one protocol item per shipped protocol, each with one
// interface and one device whose every table holds a few rows; a logic node
// and a global channel beside them.
const QString kProject = QStringLiteral(SCADA_TEST_DATA_DIR "/everykind/project");

const QSet<QString> kBasicTypes{"bool",  "int8",  "uint8", "int16",   "uint16",  "int32",
                                "uint32", "int64", "uint64", "float32", "float64", "string"};

struct Reported
{
    QString text;
    int severity;
};

class EveryKindProject : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        project = root.filePath(QStringLiteral("project"));
        copyFolder(kProject, project);
        connection = QObject::connect(manager, &ConfigurationManager::Message,
                                      [this](const QString& text, const QString&, int severity) {
                                          messages.append({text, severity});
                                      });
        ASSERT_TRUE(manager->openConfig(project));
    }

    void TearDown() override
    {
        QObject::disconnect(connection);
        manager->clearConfig();
    }

    ConfigurationItem* item(const QString& path) const
    {
        return manager->configurationModel()->baseItem()->findByPath(path);
    }

    QStringList reported(int severity) const
    {
        QStringList out;
        for (const Reported& m : messages) {
            if (m.severity <= severity)
                out << QStringLiteral("%1|%2").arg(m.severity).arg(m.text);
        }
        return out;
    }

    QTemporaryDir root;
    QString project;
    QMetaObject::Connection connection;
    QList<Reported> messages;
};

TEST_F(EveryKindProject, HoldsEveryShippedProtocol)
{
    QStringList shipped;
    for (const TreeItemConfig* config : manager->itemConfigManager()->configsOf(T::KindProtocol)) {
        if (!config->registryName.isEmpty() && !config->registryName.endsWith(QLatin1String("-template")))
            shipped << config->registryName;
    }
    ASSERT_FALSE(shipped.isEmpty());
    for (const QString& id : qAsConst(shipped)) {
        ConfigurationItem* device = item(QStringLiteral("/plc1/%1/i1/d1").arg(id));
        ASSERT_NE(device, nullptr) << id.toStdString();
        const auto tables = device->tableModels();
        for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
            if (!it.value()->table.columnIds().isEmpty())
                EXPECT_GE(it.value()->rowCount(), 2) << id.toStdString() << " table " << it.key();
        }
    }
}

// Every tag of the controller reaches the core document with a type the
// runtime knows; a Modbus device's messages table takes the alarm import.
TEST_F(EveryKindProject, ExportsForItsControllerWithTypedTags)
{
    ConfigurationItem* plc = item(QStringLiteral("/plc1"));
    ASSERT_NE(plc, nullptr);
    // Generated scripts and compiled modules need the script toolchain; the
    // HMI message module would let untyped tags through.
    for (const char* off : {"softPLC_s", "n1", "messageHMI_m"})
        item(QStringLiteral("/plc1/") + QLatin1String(off))->setEnabled(false);
    messages.clear();
    const QString out = root.filePath(QStringLiteral("out"));
    ASSERT_TRUE(manager->exportConfiguration(out, plc, 0)) << reported(4).join('\n').toStdString();

    ExtQVariant core;
    ASSERT_TRUE(core.load(out + QStringLiteral("/core.yaml"), 3));
    const QList<ExtQVariant> tags = core.value(QStringLiteral("tags")).itemList;
    EXPECT_GE(tags.size(), 30);
    QSet<QString> seen;
    for (const ExtQVariant& tag : tags) {
        const QString coreType = tag.value(QStringLiteral("coreType")).scalarText();
        EXPECT_TRUE(kBasicTypes.contains(coreType)) << coreType.toStdString();
        EXPECT_TRUE(kBasicTypes.contains(tag.value(QStringLiteral("inputType")).scalarText()));
        seen << coreType;
    }
    // The Modbus rows pick bool and int16 from their data type column.
    EXPECT_TRUE(seen.contains(QStringLiteral("int16")));

    const DeviceTableModel* alarms = item(QStringLiteral("/plc1/modbus_m/i1/d1"))->tableModel(T::Messages);
    ASSERT_NE(alarms, nullptr);
    for (const char* column : {"name", "tag_id", "condition_type", "can_deactivated", "message_format_act",
                               "message_format_deact", "group_act", "group_deact"})
        EXPECT_GE(alarms->table.columnIndex(QString::fromLatin1(column)), 0) << column;
}

} // namespace
