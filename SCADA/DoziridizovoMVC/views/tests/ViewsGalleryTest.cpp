/*
 * Builds a small configuration in memory, shows it in three views side by side and saves a picture
 * of the window with two popups drawn in. Definitions come first, then the item tree made from
 * them, then the table rows, and last the widgets that display these models. The popups open only
 * after the window is exposed, and the grab comes after both are visible. The assertions check
 * that each stage worked, not how the picture looks.
 */
#include "BaseTreeView.h"
#include "DeviceTableView.h"
#include "ParamsView.h"
#include "TableDelegate.h"

#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"
#include "tests/ItemTreeTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolTip>

namespace {

using T = TreeItemConfig;

FieldOption option(const QString& title, int value)
{
    FieldOption result;
    result.title = title;
    result.value = value;
    return result;
}

// The first visible top-level widget of a class other than the window.
QWidget* popupOf(const char* className)
{
    // inherits compares class names through the meta-object, so subclasses match and a private Qt
    // class can be found without its header. The null result lets callers poll until a popup
    // appears.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits(className))
            return widget;
    }
    return nullptr;
}

} // namespace

// A configuration tree, a device table with its type editor open and the
// device's parameters, saved as one PNG in the build folder for a person to
// look at.
TEST(ViewsGallery, TreeTableAndParametersToAPicture)
{
    // Declared before the tree, so it is destroyed after the items that were made from its kinds.
    DefinitionSet defs;
    TreeItemConfig* controller = defs.kind(T::KindController);
    controller->checkable = true;
    TreeItemConfig* protocol = defs.kind(T::KindProtocol);
    TreeItemConfig* iface = defs.kind(T::KindInterface);
    iface->checkable = true;
    TreeItemConfig* device = defs.kind(T::KindDevice);
    device->checkable = true;

    TreeItemConfig* table = defs.make(T::KindNone);
    table->tableType = T::Master;
    // The order of these fields matters: the rows filled further down address name, type and
    // address as visible columns 1, 2 and 3.
    TreeItemConfigField use = makeField("_use", true);
    use.type = "checkbox";
    table->appendField(use);
    table->appendField(makeField("name"));
    TreeItemConfigField type = makeField("type", 1);
    type.type = "select";
    type.options.options = {option("bool", 0), option("int", 1), option("float", 2), option("string", 3)};
    table->appendField(type);
    TreeItemConfigField address = makeField("address", 0);
    address.type = "int";
    table->appendField(address);
    table->appendField(makeField("comment"));
    device->tables.insert(T::Master, table);
    device->tableTypes.insert(T::Master);

    TreeItemConfig* params = defs.make(T::KindNone);
    params->appendField(makeField("ip", "127.0.0.1", "Connection"));
    TreeItemConfigField port = makeField("port", 502, "Connection");
    port.type = "int";
    params->appendField(port);
    TreeItemConfigField timeout = makeField("timeout", 1000, "Timing");
    timeout.type = "int";
    params->appendField(timeout);
    device->paramsDefinition = params;

    CommonTreeModel tree(nullptr);
    tree.columnTitles = QStringList{"id", "title"};
    ConfigurationItem* plc = addItem(tree.baseItem(), controller, "plc1");
    ConfigurationItem* modbus = addItem(plc, protocol, "modbus");
    ConfigurationItem* line = addItem(modbus, iface, "line1");
    ConfigurationItem* meter = addItem(line, device, "meter1");
    addItem(line, device, "meter2")->setEnabled(false);
    addItem(line, device, "meter3");
    meter->paramsModel()->setValue("ip", "192.0.2.10");
    meter->paramsModel()->setValue("timeout", 3000);

    DeviceTableModel* signalTable = meter->tableModel(T::Master);
    ASSERT_NE(signalTable, nullptr);
    const QStringList names{"voltage", "current", "power", "breaker"};
    ASSERT_TRUE(signalTable->insertRows(0, names.size()));
    for (int row = 0; row < names.size(); ++row) {
        signalTable->setData(signalTable->index(row, signalTable->visibleColumn(1)), names.at(row), RawValueRole);
        // The last row, breaker, gets 0 (bool) and the others get 2 (float); the addresses run
        // from 100 to 103.
        signalTable->setData(signalTable->index(row, signalTable->visibleColumn(2)), row == 3 ? 0 : 2, RawValueRole);
        signalTable->setData(signalTable->index(row, signalTable->visibleColumn(3)), 100 + row, RawValueRole);
    }

    // Created after the tree, so the window and the views its layout puts into it are destroyed
    // before the models they show.
    QWidget window;
    window.setWindowTitle("Configuration views");
    auto* layout = new QHBoxLayout(&window);
    auto* treeView = new BaseTreeView;
    treeView->setModel(&tree);
    treeView->expandAll();
    treeView->resizeColumnToContents(0);
    layout->addWidget(treeView, 2);
    auto* tableView = new DeviceTableView;
    tableView->setTableDelegate(new TableDelegate(tableView));
    tableView->setModel(signalTable);
    tableView->resizeColumnsToContentsExt();
    layout->addWidget(tableView, 3);
    auto* paramsView = new ParamsView;
    paramsView->setModel(meter->paramsModel());
    paramsView->expandAll();
    paramsView->resizeColumnToContents(0);
    layout->addWidget(paramsView, 2);
    window.resize(1100, 360);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The type editor opens with its list already shown.
    const QModelIndex typeCell = signalTable->index(1, signalTable->visibleColumn(2));
    tableView->setCurrentIndex(typeCell);
    tableView->edit(typeCell);
    QWidget* list = nullptr;
    // The list is found by polling, since it may become visible only in a later turn of the event
    // loop. The lambda also stores the widget for the grab below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = popupOf("QComboBoxPrivateContainer")) != nullptr; }));

    // The tooltip of a modified item.
    const QModelIndex meterIndex = tree.indexFromItem(meter);
    const QString tip = tree.data(meterIndex, Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.isEmpty());
    const QRect meterRect = treeView->visualRect(meterIndex);
    QToolTip::showText(treeView->viewport()->mapToGlobal(meterRect.topRight()), tip, treeView);
    QWidget* tipLabel = nullptr;
    // The tooltip widget is a subclass of QLabel. Labels inside the window are not top-level
    // widgets, so popupOf cannot pick one of them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tipLabel = popupOf("QLabel")) != nullptr; }));

    QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    {
        // Popups are windows of their own and are missing from window.grab, so they are painted in
        // at their place relative to the window. The inner block ends the painter before the image
        // is saved.
        QPainter painter(&shot);
        painter.drawPixmap(window.mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
        painter.drawPixmap(window.mapFromGlobal(tipLabel->mapToGlobal(QPoint(0, 0))), tipLabel->grab());
    }
    const QString path = QDir::current().absoluteFilePath("configuration-views-gallery.png");
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 4000);
    QToolTip::hideText();
}
