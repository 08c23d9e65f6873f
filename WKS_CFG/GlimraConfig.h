#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class EnabledModules;
class ExtQVariant;
class MonitoringParamWidget;
class QTabWidget;

// One device of the Glimra export's monitoring lists.
struct MonitoringDevice
{
    QString templateName;
    QString title;
    // Tag name to tag number.
    QMap<QString, int> tags;
};

// The page of Glimra's settings: the monitoring templates of switches,
// transformers and wires, and the viewer modules.
class GlimraConfig : public QWidget
{
    Q_OBJECT

public:
    explicit GlimraConfig(QWidget* parent = nullptr);
    ~GlimraConfig() override;

    // The project's "Glimra" member; values it lacks stay.
    void loadFromTree(const ExtQVariant& glimra);
    // Fills the project's "Glimra" member: module flags, then each
    // template editor.
    void saveToTree(ExtQVariant& glimra);
    // Adds "monitoring" and "enabledModules" to the Glimra.yaml document.
    void exportToTree(ExtQVariant& document, const QList<MonitoringDevice>& devices);

    // The main window adds its asue and JournalCtrl tabs here.
    QTabWidget* tabs = nullptr;
    EnabledModules* modules = nullptr;
    QList<MonitoringParamWidget*> monitoringWidgets;

signals:
    // A value was edited by the user.
    void edited();
};
