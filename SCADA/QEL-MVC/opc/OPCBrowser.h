#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace VELMAR_ORB {
struct OPCTags;
}

// Browses the tag tree of an OPC server as the controller's runtime server
// sees it. The dialog talks to no server: it asks its owner to browse
// (Browse), shows the answer it is handed (BuildTree) and asks its owner to
// append the ticked tags as a device template (Append).
class OPCBrowser : public QDialog
{
    Q_OBJECT

public:
    // Deeper levels of a browse answer are dropped.
    static constexpr int MaxTreeDepth = 256;

    // A browse answer as plain data: reading it out of the ORB's values may
    // take long, so it can be done away from the window.
    struct TagNode
    {
        QString ident;
        int vtType = 0;
        std::vector<TagNode> children;
    };
    static std::vector<TagNode> readAnswer(const VELMAR_ORB::OPCTags& root);
    static void buildItems(QList<QTreeWidgetItem*>& items, const std::vector<TagNode>& nodes);

    OPCBrowser(QWidget* parent, bool plcConnected);
    ~OPCBrowser() override;

    // Dotted paths and type texts of the ticked leaves, pairing up by position.
    QStringList checkedTagNames() const;
    QStringList checkedTagTypes() const;

    // The type text of a COM variant type code; empty for other codes.
    static QString typeText(int vtType);

    QLabel* label_Connected = nullptr;
    QLabel* label = nullptr;
    QLineEdit* lineEditOPC_IP = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* lineEditOPC_Name = nullptr;
    QPushButton* pushButtonBrowse = nullptr;
    QTreeWidget* treeWidget_tags = nullptr;
    QGroupBox* horizontalGroupBox_2 = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* lineEditDeviceIdent = nullptr;
    QPushButton* pushButtonAppend = nullptr;

signals:
    void Browse(QString OPCIPAddress, QString NameOPCServer);
    void Append(QString DeviceName, QString OPC_Name);

public slots:
    void BrowseButtonClick();
    void BuildTree(QList<QTreeWidgetItem*>& RootItems, VELMAR_ORB::OPCTags* RootOPCTags);
    void AppendClick();
    void itemClicked(QTreeWidgetItem* item, int column);

private:
    void setupForm();
    void retranslateForm();
    static void readLevel(std::vector<TagNode>& nodes, const VELMAR_ORB::OPCTags& node, int depth);

    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
};
