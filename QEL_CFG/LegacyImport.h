#pragma once

// The imports from an older installation into the open project: devices of
// its device manager, alarm message texts and Modbus device templates.

#include "LegacyIni.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class ConfigurationItem;
class QWidget;
class TreeModelConfiguration;
class TreeModelTemplates;
class TreeViewTemplates;

namespace LegacyImport {

// Buses and devices into "modbus_m", input tag addresses into "IEC104_s".
// Without a bus the Modbus protocol is left as it is.
void importDeviceManager(TreeModelConfiguration* model, const IniFileSet& files);

// Device or interface id to the device that stands for it.
using DeviceMap = QMap<QString, ConfigurationItem*>;
DeviceMap alarmDeviceMap(ConfigurationItem* root);

// Writes one message into the messages table of the device's template.
void applyAlarmMessage(const DeviceMap& devices, const QString& devRef, const QString& name, int group, bool on,
                       const QString& text, QString& logLine, QString& errorLine);

struct AlarmReport
{
    QStringList log;
    QStringList errors;
    // What the result window shows.
    QString text() const;
};
AlarmReport importAlarmMessages(ConfigurationItem* root, const IniFileSet& files,
                                const QHash<QString, QString>& replacements);

// Modbus device templates from the files of the set (one template per file
// key); the question before a template is replaced goes to `parent`.
void importModbusTemplates(TreeModelTemplates* templates, TreeViewTemplates* view, QWidget* parent,
                           const IniFileSet& files);

// Several files at once (the prompts choose one only); a test installs a
// stand-in, an empty function puts the file dialog back.
using FilesChooser = std::function<QStringList(QWidget* parent, const QString& title, const QString& filter)>;
void setFilesChooser(FilesChooser chooser);
QStringList chooseFiles(QWidget* parent, const QString& title, const QString& filter);

} // namespace LegacyImport
