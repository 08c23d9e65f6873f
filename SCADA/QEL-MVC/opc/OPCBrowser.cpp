/*
 * Shows the tags of an OPC server as a tree of check boxes and reports which are ticked. The two
 * buttons only emit Browse and Append with the texts of the line edits. An answer is handled in
 * two steps: readAnswer() copies it out of the CORBA values into TagNodes, and buildItems() turns
 * these into tree items for the caller to place in treeWidget_tags. checkedTagNames() and
 * checkedTagTypes() later walk that tree in the same order, so their lists pair up by position.
 */
#include "opc/OPCBrowser.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <cwchar>

namespace {

// One octet: the first branch takes up to three digits below 200, leading zeros included (7, 007,
// 199), the others take 200 to 249 and 250 to 255, so 256 matches none. The group keeps the
// alternatives together when ipPattern() joins four copies.
const char* const kOctet = "(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])";

QString ipPattern()
{
    const QString octet = QLatin1String(kOctet);
    return QStringLiteral("^") + octet + QStringLiteral("\\.") + octet + QStringLiteral("\\.") + octet
        + QStringLiteral("\\.") + octet + QStringLiteral("$");
}

// A null text becomes an empty string, since wcslen() must not be given a null pointer.
QString wideText(const CORBA::WChar* text)
{
    if (!text)
        return QString();
    // The casts below read the text as wchar_t, which works only while both types have the same
    // size; a platform where they differ stops here at compile time.
    static_assert(sizeof(CORBA::WChar) == sizeof(wchar_t), "wide texts are wchar_t");
    return QString::fromWCharArray(reinterpret_cast<const wchar_t*>(text),
                                   int(std::wcslen(reinterpret_cast<const wchar_t*>(text))));
}

// An empty prefix stands for the top level and adds no dot: an empty prefix with "Plant" gives
// "Plant", and "Plant" with "Temp" gives "Plant.Temp".
QString joined(const QString& prefix, const QString& name)
{
    return prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
}

// Walks the checked leaves below `item`; `column` 0 gives paths, 1 types.
void collectChecked(const QTreeWidgetItem* item, const QString& prefix, int column, QStringList& out)
{
    const QString path = joined(prefix, item->text(0));
    // Only items without children are reported. A ticked branch adds nothing itself, and a ticked
    // leaf counts even below an unticked branch.
    if (item->childCount() == 0) {
        // The type is appended even when typeText() left it empty; skipping it would shift the
        // types against the names.
        if (item->checkState(0) == Qt::Checked)
            out.append(column == 0 ? path : item->text(1));
        return;
    }
    for (int i = 0; i < item->childCount(); ++i)
        collectChecked(item->child(i), path, column, out);
}

QFont pointFont(int pointSize, bool bold)
{
    QFont font;
    font.setPointSize(pointSize);
    if (bold) {
        font.setBold(true);
        font.setWeight(75);
    }
    return font;
}

} // namespace

// setupForm() has to run first, as it creates the widgets used by the rest. The connection state
// is taken once, here; no other method of the class updates it.
OPCBrowser::OPCBrowser(QWidget* parent, bool plcConnected) : QDialog(parent)
{
    setupForm();

    // The validator limits what is typed; setText() is not held back by it, so the default address
    // set below has to fit the pattern by itself.
    lineEditOPC_IP->setValidator(
        new QRegularExpressionValidator(QRegularExpression(ipPattern()), this));
    connect(pushButtonBrowse, &QPushButton::clicked, this, &OPCBrowser::BrowseButtonClick);
    connect(pushButtonAppend, &QPushButton::clicked, this, &OPCBrowser::AppendClick);
    connect(treeWidget_tags, &QTreeWidget::itemClicked, this, &OPCBrowser::itemClicked);
    // No method of this class enables the button again; an owner can do so through the public
    // member.
    pushButtonAppend->setEnabled(false);

    if (plcConnected) {
        // Replaces the text that retranslateForm() gave the label. Running that method again later
        // would bring its text back.
        label_Connected->setText(QStringLiteral("PLC connected"));
        label_Connected->setForegroundRole(QPalette::WindowText);
        pushButtonBrowse->setEnabled(true);
    } else {
        label_Connected->setText(QStringLiteral("PLC not connected"));
        label_Connected->setForegroundRole(QPalette::LinkVisited);
        pushButtonBrowse->setEnabled(false);
    }
    lineEditOPC_IP->setText(QStringLiteral("127.0.0.1"));
    lineEditOPC_Name->setText(QStringLiteral("Project1.Server1"));
}

OPCBrowser::~OPCBrowser() = default;

// Builds the form row by row from top to bottom. The widgets are deleted with their parents; the
// row layouts start without a parent and get one through addLayout().
void OPCBrowser::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("OPCBrowser"));
    resize(422, 687);

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);

    label_Connected = new QLabel(this);
    label_Connected->setObjectName(QStringLiteral("label_Connected"));
    label_Connected->setFont(pointFont(14, true));
    label_Connected->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label_Connected);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setFont(pointFont(10, false));
    horizontalLayout->addWidget(label);
    lineEditOPC_IP = new QLineEdit(this);
    lineEditOPC_IP->setObjectName(QStringLiteral("lineEditOPC_IP"));
    horizontalLayout->addWidget(lineEditOPC_IP);
    verticalLayout->addLayout(horizontalLayout);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setFont(pointFont(10, false));
    horizontalLayout_2->addWidget(label_2);
    lineEditOPC_Name = new QLineEdit(this);
    lineEditOPC_Name->setObjectName(QStringLiteral("lineEditOPC_Name"));
    horizontalLayout_2->addWidget(lineEditOPC_Name);
    verticalLayout->addLayout(horizontalLayout_2);

    pushButtonBrowse = new QPushButton(this);
    pushButtonBrowse->setObjectName(QStringLiteral("pushButtonBrowse"));
    verticalLayout->addWidget(pushButtonBrowse);

    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    treeWidget_tags = new QTreeWidget(this);
    treeWidget_tags->setObjectName(QStringLiteral("treeWidget_tags"));
    // The two columns match what buildItems() fills in: the tag name in 0, the type text in 1.
    treeWidget_tags->setColumnCount(2);
    treeWidget_tags->setColumnWidth(0, 240); // tag names are the longer texts
    horizontalLayout_3->addWidget(treeWidget_tags);
    verticalLayout->addLayout(horizontalLayout_3);

    horizontalGroupBox_2 = new QGroupBox(this);
    horizontalGroupBox_2->setObjectName(QStringLiteral("horizontalGroupBox_2"));
    horizontalLayout_5 = new QHBoxLayout(horizontalGroupBox_2);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    horizontalLayout_5->setSpacing(6);
    horizontalLayout_5->setContentsMargins(11, 11, 11, 11);
    label_3 = new QLabel(horizontalGroupBox_2);
    label_3->setObjectName(QStringLiteral("label_3"));
    horizontalLayout_5->addWidget(label_3);
    lineEditDeviceIdent = new QLineEdit(horizontalGroupBox_2);
    lineEditDeviceIdent->setObjectName(QStringLiteral("lineEditDeviceIdent"));
    horizontalLayout_5->addWidget(lineEditDeviceIdent);
    verticalLayout->addWidget(horizontalGroupBox_2);

    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(6);
    pushButtonAppend = new QPushButton(this);
    pushButtonAppend->setObjectName(QStringLiteral("pushButtonAppend"));
    horizontalLayout_4->addWidget(pushButtonAppend);
    verticalLayout->addLayout(horizontalLayout_4);

    // Has to come last, since it writes to the labels, buttons and tree header created above.
    retranslateForm();
}

void OPCBrowser::retranslateForm()
{
    setWindowTitle(tr("OPCBrowser"));
    label_Connected->setText(QStringLiteral("PLC не подключен!!!"));
    label->setText(tr("OPC Server IP:"));
    label_2->setText(tr("OPC Server name:"));
    pushButtonBrowse->setText(tr("Browse"));
    QTreeWidgetItem* header = treeWidget_tags->headerItem();
    header->setText(0, tr("Имя тега"));
    header->setText(1, tr("Тип тега"));
    label_3->setText(tr("Device ident:"));
    pushButtonAppend->setText(tr("Append"));
}

// A code outside the list, such as 8, gives an empty text; the tag still gets its item, with a
// blank type column.
QString OPCBrowser::typeText(int vtType)
{
    switch (vtType) {
    case 2:
        return QStringLiteral("(int16) VT_I2");
    case 3:
        return QStringLiteral("(int32) VT_I4");
    case 4:
        return QStringLiteral("(float32) VT_R4");
    case 5:
        return QStringLiteral("(float64) VT_R8");
    case 11:
        return QStringLiteral("(bool) VT_BOOL");
    case 16:
        return QStringLiteral("(int8) VT_I1");
    case 17:
        return QStringLiteral("(uint8) VT_UI1");
    case 18:
        return QStringLiteral("(uint16) VT_UI2");
    case 19:
        return QStringLiteral("(uint32) VT_UI4");
    default:
        return QString();
    }
}

void OPCBrowser::BrowseButtonClick()
{
    emit Browse(lineEditOPC_IP->text(), lineEditOPC_Name->text());
}

// Appends to RootItems without clearing it, and a null answer leaves the list as it was. The new
// items have no parent, so the caller owns them until it puts them into a tree.
void OPCBrowser::BuildTree(QList<QTreeWidgetItem*>& RootItems, VELMAR_ORB::OPCTags* RootOPCTags)
{
    if (RootOPCTags)
        buildItems(RootItems, readAnswer(*RootOPCTags));
}

// The root gives no node of its own; its children become the top level, at depth 1.
std::vector<OPCBrowser::TagNode> OPCBrowser::readAnswer(const VELMAR_ORB::OPCTags& root)
{
    std::vector<TagNode> nodes;
    readLevel(nodes, root, 1);
    return nodes;
}

void OPCBrowser::readLevel(std::vector<TagNode>& nodes, const VELMAR_ORB::OPCTags& node, int depth)
{
    // Limits the recursion, and with it that of buildItems() over the same nodes. Levels 1 to 256
    // are read; the call for level 257 returns at once, so a node at level 256 ends up without
    // children.
    if (depth > MaxTreeDepth)
        return;
    // The extraction only lends a pointer to the sequence: the node keeps ownership, so it must
    // not be deleted here. When it fails, the node counts as a leaf.
    const VELMAR_ORB::SeqOPCTags* children = nullptr;
    if (!(node.ChildOPCTags >>= children) || !children)
        return;
    nodes.reserve(children->length());
    for (CORBA::ULong i = 0; i < children->length(); ++i) {
        const VELMAR_ORB::OPCTags& child = (*children)[i];
        TagNode read;
        read.ident = wideText(child.Ident.in());
        read.vtType = int(child.VTType);
        readLevel(read.children, child, depth + 1);
        // Moved, because a copy would duplicate the whole subtree just read.
        nodes.push_back(std::move(read));
    }
}

void OPCBrowser::buildItems(QList<QTreeWidgetItem*>& items, const std::vector<TagNode>& nodes)
{
    for (const TagNode& node : nodes) {
        auto* item = new QTreeWidgetItem;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A view draws the check box only once a check state is set, so unticked tags need one
        // too.
        item->setCheckState(0, Qt::Unchecked);
        item->setText(0, node.ident);
        item->setText(1, typeText(node.vtType));
        items.append(item);

        // The children are built first and then handed over; addChildren() makes the item their
        // owner.
        QList<QTreeWidgetItem*> below;
        buildItems(below, node.children);
        item->addChildren(below);
    }
}

// The ticked tags are not sent along; a receiver reads them with checkedTagNames() and
// checkedTagTypes().
void OPCBrowser::AppendClick()
{
    emit Append(lineEditDeviceIdent->text(), lineEditOPC_Name->text());
}

// Ticking a branch ticks everything below it. An unticked item returns early, so clearing a branch
// leaves the ticks below as they are. The column does not matter: a click on the type text of a
// ticked branch also ticks its descendants again.
void OPCBrowser::itemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    if (!item || item->checkState(0) != Qt::Checked)
        return;
    QList<QTreeWidgetItem*> pending;
    for (int i = 0; i < item->childCount(); ++i)
        pending.append(item->child(i));
    // A work list takes the place of recursion. setCheckState() does not raise itemClicked, so
    // this slot is not entered again for the descendants.
    while (!pending.isEmpty()) {
        QTreeWidgetItem* next = pending.takeLast();
        next->setCheckState(0, Qt::Checked);
        for (int i = 0; i < next->childCount(); ++i)
            pending.append(next->child(i));
    }
}

QStringList OPCBrowser::checkedTagNames() const
{
    QStringList names;
    // Must visit the items just as checkedTagTypes() does, or names and types no longer belong
    // together.
    for (int i = 0; i < treeWidget_tags->topLevelItemCount(); ++i)
        collectChecked(treeWidget_tags->topLevelItem(i), QString(), 0, names);
    return names;
}

QStringList OPCBrowser::checkedTagTypes() const
{
    QStringList types;
    for (int i = 0; i < treeWidget_tags->topLevelItemCount(); ++i)
        collectChecked(treeWidget_tags->topLevelItem(i), QString(), 1, types);
    return types;
}
