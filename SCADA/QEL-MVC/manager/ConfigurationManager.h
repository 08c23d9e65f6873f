#pragma once

#include <ExtQVariant.h>

#include <QObject>
#include <QString>

#include <memory>

class TemplatesModelInterface;
class TreeItemConfigManager;

// Holds an open project of the configurator. This part reads the shipped
// and local meta-definitions into the item-kind registry and offers the
// protocol and template choices of the insert dialogs.
class ConfigurationManager : public QObject
{
    Q_OBJECT

public:
    // Reads the common fields, the controller definition and the protocol
    // meta-definitions (compiled in, then "protocols/" of the working folder).
    explicit ConfigurationManager(QObject* parent = nullptr);
    ~ConfigurationManager() override;

    void loadProtocolDefinitions(const QString& resourceFolder, const QString& localFolder);
    void loadPlcDefinition(const QString& path);

    // Translated "Master" and "Slave", each a map from protocol id to title.
    ExtQVariant protocolChoices() const;
    // "_" (no template) followed by the device templates of the protocol.
    ExtQVariant templateChoices(const QString& protocolId) const;

    TreeItemConfigManager* itemConfigManager() const { return m_itemConfigManager.get(); }
    TemplatesModelInterface* templatesModel() const { return m_templatesModel.get(); }
    // Protocol id to its meta-definition (with `id` and `title`), in title order.
    const ExtQVariant& protocolDefinitions() const { return m_protocolDefinitions; }
    // Controller variant key to title.
    const ExtQVariant& controllerVariants() const { return m_controllerVariants; }

    // Settings file and key whose value, when present, replaces the shipped
    // default password of the controller's file-transfer account.
    static const char* const SettingsFile;
    static const char* const TransferPasswordKey;

private:
    void applyTransferPasswordSetting(ExtQVariant& plcDocument) const;

    ExtQVariant m_controllerVariants;
    ExtQVariant m_protocolDefinitions;
    std::unique_ptr<TreeItemConfigManager> m_itemConfigManager;
    std::unique_ptr<TemplatesModelInterface> m_templatesModel;
};
