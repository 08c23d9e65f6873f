#pragma once

#include <BaseTreeView.h>

#include <QPointer>
#include <QString>

class ConfigurationItem;
class OPCBrowser;
class QAction;

// The tree of the "Templates" tab: protocol nodes with their device
// templates. Adds and removes templates and, for the OPC client protocol,
// turns the tags ticked in an OPC browser dialog into a new template.
class TreeViewTemplates : public BaseTreeView
{
    Q_OBJECT

public:
    explicit TreeViewTemplates(QWidget* parent = nullptr);
    ~TreeViewTemplates() override;

    void setModel(QAbstractItemModel* model) override;
    // The actions of the tab's tool bar: "Add device", "Remove".
    QList<QAction*> itemActions() override;

    QAction* addDeviceAction() const { return m_addDevice; }
    QAction* removeAction() const { return m_remove; }
    QAction* browseOpcAction() const { return m_browseOpc; }
    // The dialog opened last by "Browse OPC"; null before the first one.
    OPCBrowser* opcBrowser() const;
    // How long a browse may take, in milliseconds, before its answer is
    // refused; the window keeps running meanwhile.
    static int browseTimeLimit();
    static void setBrowseTimeLimit(int milliseconds);

public slots:
    void updateActions() override;
    ConfigurationItem* insertDevice();
    // A new device template below the protocol node; null when it has no room.
    ConfigurationItem* insertDevice(ConfigurationItem* protocol);
    void BrowseOPC();
    void BrowseOPCclick(QString OPC_IP, QString OPC_Name);
    void AppendOPCclick(QString DeviceName, QString OPC_Name);

private:
    // The dialog that sent the running slot's signal, else the remembered one.
    OPCBrowser* senderBrowser() const;
    ConfigurationItem* appendTarget(const OPCBrowser* dialog) const;
    ConfigurationItem* itemOfIndex(const QModelIndex& index) const;

    QPointer<OPCBrowser> m_opcBrowser;
    QAction* m_addDevice = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_browseOpc = nullptr;
};
