#pragma once

#include <BaseTreeView.h>

#include <QMap>

#include <memory>

class ConfigurationManager;
class QMenu;
class SelectDialogInterface;
class TreeModelConfiguration;

// The tree of the "Configuration" tab: controllers, protocols, interfaces,
// devices and their sections, logic nodes, global declarations and channels
// are added, changed, moved, copied and pasted here; tag lists go to and
// come from files.
class TreeViewConfiguration : public BaseTreeView
{
    Q_OBJECT

public:
    explicit TreeViewConfiguration(QWidget* parent = nullptr);
    ~TreeViewConfiguration() override;

    void setModel(QAbstractItemModel* model) override;
    // The actions of the tab's tool bar.
    QList<QAction*> itemActions() override;

    ConfigurationManager* configurationManager() const { return m_manager; }
    void setConfigurationManager(ConfigurationManager* manager) { m_manager = manager; }

    // The context menu as last built; for the tests and the main window.
    QMenu* contextMenu() const { return m_contextMenu; }
    QMenu* moveToMenu() const { return m_moveToMenu; }
    QAction* moveToAction() const { return m_moveToAction; }
    // The shared select dialog; null when no factory was installed.
    SelectDialogInterface* selectDialog() const { return m_selectDialog.get(); }

    QAction* addPlcAction() const { return m_addPlc; }
    QAction* addProtocolAction() const { return m_addProtocol; }
    QAction* addInterfaceAction() const { return m_addInterface; }
    QAction* addDeviceAction() const { return m_addDevice; }
    QAction* addSectionAction() const { return m_addSection; }
    QAction* addLogicNodeAction() const { return m_addLogicNode; }
    QAction* addGlobalAction() const { return m_addGlobal; }
    QAction* addChannelAction() const { return m_addChannel; }
    QAction* removeAction() const { return m_remove; }
    QAction* copyAction() const { return m_copy; }
    QAction* pasteAction() const { return m_paste; }
    QAction* changeDeviceAction() const { return m_changeDevice; }
    QAction* changePlcAction() const { return m_changePlc; }
    QAction* revalidateAction() const { return m_revalidate; }
    QAction* fillFromTemplateAction() const { return m_fillFromTemplate; }
    QAction* gotoTemplateAction() const { return m_gotoTemplate; }
    QAction* exportTagsAction() const { return m_exportTags; }
    QAction* importTagsAction() const { return m_importTags; }

public slots:
    void updateActions() override;
    void gotoTemplates();
    void modelDataChanged();
    void insertDeviceDialog(bool section = false);
    void insertDeviceSectionDialog();
    void changeDeviceDialog();
    void insertProtocolDialog();
    void insertInterface();
    void insertPLCDialog();
    void changePLCDialog();
    void revalidate();
    void showCustomContextMenu(QPoint pos);
    void changeDeviceInterface();
    // Clipboard, tag files and template refill (TreeViewConfigurationData.cpp).
    void doCopy();
    void doPaste();
    void PLCChecked();
    void addLogicNode();
    void addGlobal();
    void addChannel();
    void ExportTags();
    void ImportTags();
    void fillFromTemplate();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TreeModelConfiguration* configurationModel() const;
    // The item itself when it is a controller, else its nearest controller above.
    static ConfigurationItem* controllerOf(ConfigurationItem* item);
    // The current item when it is a controller the view can add to; else null.
    ConfigurationItem* selectedController() const;
    void refreshDeviceLists(ConfigurationItem* item);
    // Moves the device below another interface of its protocol.
    void moveDevice(ConfigurationItem* device, ConfigurationItem* target);

    ConfigurationManager* m_manager = nullptr; // not owned
    QAction* m_addPlc = nullptr;
    QAction* m_addProtocol = nullptr;
    QAction* m_addInterface = nullptr;
    QAction* m_addDevice = nullptr;
    QAction* m_addSection = nullptr;
    QAction* m_addLogicNode = nullptr;
    QAction* m_addGlobal = nullptr;
    QAction* m_addChannel = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_changeDevice = nullptr;
    QAction* m_changePlc = nullptr;
    QAction* m_revalidate = nullptr;
    QAction* m_fillFromTemplate = nullptr;
    QAction* m_gotoTemplate = nullptr;
    QAction* m_exportTags = nullptr;
    QAction* m_importTags = nullptr;
    QMenu* m_moveToMenu = nullptr;
    QAction* m_moveToAction = nullptr;
    QMenu* m_contextMenu = nullptr;
    QMap<QAction*, ConfigurationItem*> m_moveTargets;
    std::unique_ptr<SelectDialogInterface> m_selectDialog;
};
