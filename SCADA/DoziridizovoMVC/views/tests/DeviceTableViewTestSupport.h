/*
 * Supplies the fixture for the view tests: a small device definition with one table, the model
 * made from it, and a view attached to that model. SetUp builds these in that order, and the
 * helpers address cells by field number, translating to model columns on the way. Meanwhile a
 * message handler collects Qt warnings, and TearDown fails the test if the model tester reported a
 * broken model rule. The collected messages live in static lists shared by all collectors, so one
 * collector at a time is meant to be alive.
 */
#pragma once

// Model set-up shared with the model library's own tests.
#include "../../tests/TableModelTestSupport.h"
#include "../../tests/TestFixtures.h" // PrintTo for QString

#include "DeviceTableView.h"

#include "models/ItemDataRoles.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStringList>

#include <memory>

// Collects warnings while alive: those of QAbstractItemModelTester
// ("qt.modeltest") apart from the rest.
class WarningCollector
{
public:
    // Empties the lists before installing the handler, because they are static and could still
    // hold messages of an earlier test.
    WarningCollector()
    {
        modelTest().clear();
        others().clear();
        // Kept so that the destructor can put back whatever handler was active; collectors must
        // therefore end in reverse order of their creation.
        previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector() { qInstallMessageHandler(previous); }
    QStringList modelTestMessages() const { return modelTest(); }
    QStringList otherWarnings() const { return others(); }
    void clearOthers() { others().clear(); }

private:
    // Static because Qt takes a plain function pointer as handler, which carries no object to
    // store messages in. The function-local list is created on first use.
    static QStringList& modelTest()
    {
        static QStringList messages;
        return messages;
    }
    static QStringList& others()
    {
        static QStringList messages;
        return messages;
    }
    // Keeps warnings and more severe messages and drops the rest. Nothing is passed on to the
    // previous handler, so messages do not reach the console while a collector is alive.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        // The category may be null, hence the first test. The QByteArray makes this a comparison
        // of text and not of pointers.
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            modelTest().append(text);
        else
            others().append(text);
    }
    QtMessageHandler previous = nullptr;
};

// Columns of the test table, in field order.
enum ViewCol { Name, N, Value, Enabled, Comment, Settings, Fixed, DeviceId, TagId, Count };

// A device with one table over a real DeviceTableModel, shown in a
// DeviceTableView, the model watched by QAbstractItemModelTester.
class TableViewTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        TreeItemConfig* device = defs.kind(TreeItemConfig::KindDevice);
        table = defs.make(0);
        table->tableType = TreeItemConfig::Master;
        table->registryName = "modbus";
        // Fields must be appended in the order of ViewCol, since its values also index
        // table->fields. Count is therefore the tenth field, number 9, and not the number of
        // columns.
        table->appendField(column("name"));
        table->appendField(column("n", 0, [](TreeItemConfigField& f) { f.type = "int"; }));
        table->appendField(column("value", 0.0, [](TreeItemConfigField& f) { f.type = "double"; }));
        table->appendField(column("enabled", false, [](TreeItemConfigField& f) { f.type = "checkbox"; }));
        table->appendField(column("comment"));
        // Such a column still exists in the model, and it is the view that hides it, so its cells
        // remain reachable through at().
        table->appendField(column("settings", QVariant(), [](TreeItemConfigField& f) { f.isHidden = true; }));
        table->appendField(column("fixed", "keep", [](TreeItemConfigField& f) { f.editable = false; }));
        table->appendField(column("device_id"));
        table->appendField(column("tag_id"));
        table->appendField(column("count", QVariant(), [](TreeItemConfigField& f) { f.type = "int"; }));
        device->tables.insert(TreeItemConfig::Master, table);
        device->tableTypes.insert(TreeItemConfig::Master);

        top = std::make_unique<ConfigurationItem>();
        item = addItem(top.get(), device, "dev1");
        model = item->tableModel(TreeItemConfig::Master);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use model
        // without checking it.
        ASSERT_NE(model, nullptr);
        // In this mode a violation is logged as a warning and does not stop the run, which is why
        // TearDown has to look at the collected messages.
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
        view = std::make_unique<DeviceTableView>();
        view->setModel(model);
        // Lets the action states follow later selection changes, which the action tests rely on
        // when they do not call updateActions themselves.
        view->connectUpdateActions();
        view->resize(900, 400);
    }

    void TearDown() override
    {
        // The view goes first so that messages caused by its destruction are still included in the
        // check.
        view.reset();
        EXPECT_TRUE(warnings.modelTestMessages().isEmpty()) << warnings.modelTestMessages().join('\n').toStdString();
    }

    // Rows named r0, r1, ... with n = row number.
    void addRows(int count)
    {
        // Numbering continues after existing rows: with two rows present, addRows(3) creates r2,
        // r3 and r4. A failed assertion here leaves only this helper, not the calling test.
        const int first = model->rowCount();
        ASSERT_TRUE(model->insertRows(first, count));
        for (int row = first; row < first + count; ++row) {
            ASSERT_TRUE(model->setData(at(row, Name), QStringLiteral("r%1").arg(row), RawValueRole));
            ASSERT_TRUE(model->setData(at(row, N), row, RawValueRole));
        }
    }

    // Takes a field number. A field without a column maps to -1, which yields an invalid index.
    QModelIndex at(int row, int column) const { return model->index(row, model->visibleColumn(column)); }
    QVariant raw(int row, int column) const { return at(row, column).data(RawValueRole); }
    QString text(int row, int column) const { return raw(row, column).toString(); }
    QStringList names() const
    {
        QStringList result;
        for (int row = 0; row < model->rowCount(); ++row)
            result.append(text(row, Name));
        return result;
    }

    void setCurrent(int row, int column)
    {
        // Makes the cell current and the only selected one, so commands working on either see the
        // same cell.
        view->selectionModel()->setCurrentIndex(at(row, column), QItemSelectionModel::ClearAndSelect);
    }
    // Selects the block between two cells, the first one current.
    void selectBlock(int row0, int column0, int row1, int column1)
    {
        // NoUpdate moves the current cell without touching the selection; the next call then
        // replaces the selection and leaves the current cell alone.
        view->selectionModel()->setCurrentIndex(at(row0, column0), QItemSelectionModel::NoUpdate);
        view->selectionModel()->select(QItemSelection(at(row0, column0), at(row1, column1)),
                                       QItemSelectionModel::ClearAndSelect);
    }

    // Accepts the label alone or followed by a tab and a shortcut. Requiring the tab keeps a short
    // label from matching a longer one that merely starts with it.
    QAction* action(const QString& text) const
    {
        for (QAction* candidate : view->actions()) {
            if (candidate->text() == text || candidate->text().startsWith(text + QLatin1Char('\t')))
                return candidate;
        }
        // The tests use the result without a null check, so the labels they pass must match those
        // of the view.
        return nullptr;
    }

    // Members are destroyed in reverse order, so being first keeps the collector active until the
    // view, the tester and the items are gone. The plain pointers below own nothing.
    WarningCollector warnings;
    DefinitionSet defs;
    TreeItemConfig* table = nullptr;
    std::unique_ptr<ConfigurationItem> top;
    ConfigurationItem* item = nullptr;
    DeviceTableModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<DeviceTableView> view;
};
