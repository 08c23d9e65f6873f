/*
 * Checks the parameter model of an item: building it from a definition, reading and writing
 * values, import and export, display, options and change signals. The fixture prepares the
 * definitions first, then a tree of three controllers and one device, whose model the tests use.
 * Rows form two levels, groups above parameters, with the title in column 0 and the value in
 * column 1. Where a test swaps the definition, an import follows that fills the new parameters
 * from a document, from previous values or from defaults. The order of the fields set up here
 * fixes many of the expected lists and row numbers.
 */
#include "ItemTreeTestSupport.h"
#include "TestFixtures.h"

#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"
#include "params/ParamsModelFilter.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>

#include <functional>

namespace {

// Parameter section of a device: groups "main", "link" and "" in order of
// first occurrence, a hidden field, a use condition, a script field.
void fillDeviceParams(TreeItemConfig& d)
{
    // Tests rely on the positions: "ip" is row 0 of "main", and fields 8 and 9 are "port_name" and
    // "reserve". A field inserted in between shifts them, and any added field changes the exported
    // key lists.
    d.appendField(makeParam("ip", "127.0.0.1", "main", [](TreeItemConfigField& f) {
        f.important = true;
        f.typeHint = "string";
    }));
    d.appendField(makeParam("port", 2404, "link", [](TreeItemConfigField& f) {
        f.important = true;
        f.typeHint = "int16";
        f.type = "int";
    }));
    d.appendField(makeParam("mode", QVariant(), "main", [](TreeItemConfigField& f) {
        f.type = "select_value";
        f.options.selectValue = true;
        f.options.makeOptions({"tcp", "udp"}, false);
    }));
    // The stored value is the option's value, not its title: the default 1 is shown as "second".
    // Only that option has a description of its own, which the description test needs.
    d.appendField(makeParam("kind", 1, "main", [](TreeItemConfigField& f) {
        f.type = "select";
        f.options.options = {FieldOption{"first", 0, -1, -1, {}, {}}, FieldOption{"second", 1, -1, -1, {}, "second one"}};
        f.desc = "Kind of link";
    }));
    d.appendField(makeParam("useTimeout", false, "link", [](TreeItemConfigField& f) { f.type = "checkbox"; }));
    // Counts as used while "useTimeout" is true; that one defaults to false, so the parameter
    // starts out unused.
    d.appendField(makeParam("timeout", 1000, "link", [](TreeItemConfigField& f) {
        f.useCondition = UseCondition::fromList({"useTimeout", "true"});
    }));
    d.appendField(makeParam("secret", "s", "link", [](TreeItemConfigField& f) { f.isHidden = true; }));
    d.appendField(makeParam("init", "", "", [](TreeItemConfigField& f) { f.format = "st_script"; }));
    // Its options are read from the parent item's "ComPorts" value, with an empty one put in
    // front.
    d.appendField(makeParam("port_name", QVariant(), "main", [](TreeItemConfigField& f) {
        f.numberSource = "parent.ComPorts";
        f.numberSourceEmpty = true;
    }));
    // Has no fixed options; the list of controllers in the tree supplies them.
    d.appendField(makeParam("reserve", QVariant(), "main", [](TreeItemConfigField& f) {
        f.options.autocomplete = "plcs";
        f.options.selectValue = true;
    }));
    // These names replace the titles of the group and the field. "link" gets none, so its own name
    // is displayed.
    d.names.insert("main", "Main settings");
    d.names.insert("ip", "IP address");
}

// Controllers plc1 (with ComPorts), plc2, plc3; device dev1 below plc1.
class Params : public ::testing::Test
{
public:
    void SetUp() override
    {
        TreeItemConfig* plcParams = defs.make(0);
        // The blank entry in the middle is there to be dropped when the text is split into
        // options.
        plcParams->appendField(makeParam("ComPorts", "COM1, ,COM2", "main"));
        TreeItemConfig* plcKind = defs.kind(TreeItemConfig::KindController);
        // The parameter definition must be in place before addItem(), which already initialises
        // the item's parameters.
        plcKind->paramsDefinition = plcParams;
        deviceParams = defs.make(0);
        fillDeviceParams(*deviceParams);
        TreeItemConfig* devKind = defs.kind(TreeItemConfig::KindDevice);
        devKind->paramsDefinition = deviceParams;

        plc1 = addItem(tree.baseItem(), plcKind, "plc1");
        addItem(tree.baseItem(), plcKind, "plc2");
        addItem(tree.baseItem(), plcKind, "plc3");
        dev1 = addItem(plc1, devKind, "dev1");
        model = dev1->paramsModel();
    }

    // Gives the index of the value column; it is invalid for an unknown id and goes stale when the
    // model is reset.
    QModelIndex valueCell(const QString& id) const { return model->paramIndex(id); }

    // Comes before the tree so that it is destroyed later: the items in the tree point to
    // definitions owned here.
    DefinitionSet defs;
    CommonTreeModel tree{nullptr};
    TreeItemConfig* deviceParams = nullptr;
    ConfigurationItem* plc1 = nullptr;
    ConfigurationItem* dev1 = nullptr;
    ParamsModel* model = nullptr;
};

QStringList groupNames(const ParamsModel& m)
{
    QStringList out;
    for (const ParamGroup& g : m.groups())
        out.append(g.name);
    return out;
}

// Collects what the model testers report.
class TesterLog
{
public:
    // Takes over message handling for the whole process until the destructor restores the previous
    // handler, so an instance should live just as long as the testers it listens to.
    TesterLog() { previous = qInstallMessageHandler(&TesterLog::handle); }
    ~TesterLog() { qInstallMessageHandler(previous); }
    // Static because a message handler is a plain function without an object. The list outlives
    // the instance, so a test has to clear it first.
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Keeps warnings and worse, which is how a tester in Warning mode reports. Nothing is
        // passed on to the previous handler.
        if (type != QtDebugMsg && type != QtInfoMsg)
            messages().append(text);
    }
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(Params, BuiltFromDefinitionWithDefaults)
{
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->owner(), dev1);
    EXPECT_EQ(groupNames(*model), (QStringList{"main", "link", ""}));
    EXPECT_EQ(model->index(0, 0).data().toString(), "Main settings");
    EXPECT_EQ(model->index(1, 0).data().toString(), "link");
    EXPECT_EQ(model->value("ip"), QVariant("127.0.0.1"));
    EXPECT_EQ(model->value("port"), QVariant(2404));
    // Chosen by value and empty: the first option.
    EXPECT_EQ(model->value("mode"), QVariant("tcp"));
    EXPECT_FALSE(model->value("port_name").isValid()); // its own options are not by value
    // Starts as true so that the check below shows that the call itself wrote false for an unknown
    // id.
    bool used = true;
    EXPECT_FALSE(model->value("nope", &used).isValid());
    EXPECT_FALSE(used);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "parameter");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "value");
    EXPECT_FALSE(model->headerData(2, Qt::Horizontal).isValid());
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data().toString(), "IP address");

    // Important parameters have a numbering of their own across groups: 0 is "ip" and 1 is "port",
    // although "port" belongs to the second group. Positions outside it give a null pointer or
    // false.
    ASSERT_EQ(model->importantCount(), 2);
    EXPECT_EQ(model->fieldAt(0)->id, "ip");
    EXPECT_EQ(*model->valueAt(1), QVariant(2404));
    EXPECT_TRUE(model->isUsedAt(1));
    EXPECT_EQ(model->fieldAt(2), nullptr);
    EXPECT_EQ(model->valueAt(-1), nullptr);
    EXPECT_FALSE(model->isUsedAt(2));
}

TEST_F(Params, GroupedAndFlatExport)
{
    model->setValue("port", 502);
    const ExtQVariant grouped = model->exportToVariant(true);
    EXPECT_EQ(grouped.keys(), (QStringList{"main", "link", ""}));
    EXPECT_EQ(grouped.value("main").keys(), (QStringList{"ip", "mode", "kind", "port_name", "reserve"}));
    EXPECT_EQ(grouped.value("link").value("port").scalar, QVariant(502));
    // The hint follows the field's typeHint, not the type of the value held, so 502 is marked as
    // int16.
    EXPECT_EQ(grouped.value("link").value("port").valueHint, ubjsonHintForType("int16"));
    EXPECT_EQ(grouped.value("main").value("ip").valueHint, ubjsonHintForType("string"));

    const ExtQVariant flat = model->exportToVariant(false);
    EXPECT_EQ(flat.kind, int(ExtQVariant::Map));
    // The flat form still runs group by group, which is why "port", the second field defined,
    // comes after "reserve". The hidden "secret" is exported as well.
    EXPECT_EQ(flat.keys(), (QStringList{"ip", "mode", "kind", "port_name", "reserve", "port", "useTimeout",
                                        "timeout", "secret", "init"}));
    EXPECT_EQ(flat.value("port").scalar, QVariant(502));
}

TEST_F(Params, ImportFindsValuesByIdWhateverTheGroups)
{
    ExtQVariant document;
    // The group "zzz" does not exist in the definition and the next values sit in the wrong
    // groups; the id alone decides where a value goes.
    document["zzz"]["port"] = ExtQVariant(7);
    document["main"]["timeout"] = ExtQVariant(55);
    document["main"]["unknown"] = ExtQVariant(1);
    document["link"]["ip"] = ExtQVariant("10.0.0.1");
    // The second argument keeps previous values where the document has none, and the third says
    // that the document is grouped. Here nothing is kept, so a missing id gets its default.
    model->importFromVariant(document, false, true);
    EXPECT_EQ(model->value("port"), QVariant(7));
    EXPECT_EQ(model->value("timeout"), QVariant(55));
    EXPECT_EQ(model->value("ip"), QVariant("10.0.0.1"));
    EXPECT_FALSE(model->value("unknown").isValid());

    // Round trip through the grouped form.
    const ExtQVariant saved = model->exportToVariant(true);
    // An empty document brings back the defaults, so the 7 compared after the next import can come
    // only from the saved form.
    model->importFromVariant(ExtQVariant(), false, true);
    EXPECT_EQ(model->value("port"), QVariant(2404));
    model->importFromVariant(saved, false, true);
    EXPECT_EQ(model->exportToVariant(true), saved);

    // A document that is not a map gives defaults (or, kept, the previous values).
    model->importFromVariant(ExtQVariant("junk"), true, true);
    // The previous value 7 survives because keeping was asked for; the next call does not ask and
    // falls back to 2404.
    EXPECT_EQ(model->value("port"), QVariant(7));
    model->importFromVariant(ExtQVariant("junk"), false, false);
    EXPECT_EQ(model->value("port"), QVariant(2404));
}

TEST_F(Params, FlatCopyToAnotherItem)
{
    model->setValue("ip", "192.168.0.5");
    model->setValue("timeout", 10);
    ConfigurationItem* dev2 = addItem(plc1, dev1->definition(), "dev2");
    dev2->paramsModel()->setValue("port", 9999);
    ExtQVariant partial = model->exportToVariant(false);
    // The map stores its members and their order separately, so a key has to be taken out of both.
    partial.memberMap.remove("port");
    partial.keyOrder.removeAll("port");
    // The document is flat and keeping is on: "port" is missing from it, so dev2 holds on to 9999
    // instead of going back to 2404.
    dev2->paramsModel()->importFromVariant(partial, true, false);
    EXPECT_EQ(dev2->paramsModel()->value("ip"), QVariant("192.168.0.5"));
    EXPECT_EQ(dev2->paramsModel()->value("timeout"), QVariant(10));
    EXPECT_EQ(dev2->paramsModel()->value("port"), QVariant(9999)); // kept
}

TEST_F(Params, KeptValuesFollowTheirIdAcrossADefinitionChange)
{
    model->setValue("ip", "10.1.1.1");
    model->setValue("port", 600);
    // The new definition puts a field in front of "ip" and swaps groups.
    TreeItemConfig* changed = defs.make(0);
    changed->appendField(makeParam("extra", "x", "main"));
    changed->appendField(makeParam("port", 1, "main"));
    changed->appendField(makeParam("ip", "0.0.0.0", "link"));
    // Must come before the import, which then matches the previous values to the new fields by id.
    // Matching by position would hand the address to "extra"; having no earlier value, that one
    // takes its default "x".
    model->setDefinition(changed);
    model->importFromVariant(ExtQVariant(), true, true);
    EXPECT_EQ(model->value("extra"), QVariant("x"));
    EXPECT_EQ(model->value("ip"), QVariant("10.1.1.1"));
    EXPECT_EQ(model->value("port"), QVariant(600));

    // Replacing the definition through the grouped export keeps values too.
    const ExtQVariant saved = model->exportToVariant(true);
    model->setDefinition(deviceParams);
    // "timeout" was not part of the changed definition and so not of the saved document, hence the
    // default 1000. The address is found although it was saved under "link" and now belongs to
    // "main".
    model->importFromVariant(saved, false, true);
    EXPECT_EQ(model->value("ip"), QVariant("10.1.1.1"));
    EXPECT_EQ(model->value("timeout"), QVariant(1000));
}

TEST_F(Params, EmptyIdsAreNotExported)
{
    TreeItemConfig* blank = defs.make(0);
    blank->appendField(makeParam("", 1, "main"));
    model->setDefinition(blank);
    model->importFromVariant(ExtQVariant(), false, true);
    // The parameter still has its group row in the model. Only the export leaves it out, and with
    // it the group, which has nothing else to write.
    EXPECT_EQ(model->rowCount(), 1);
    const ExtQVariant grouped = model->exportToVariant(true);
    EXPECT_EQ(grouped.kind, int(ExtQVariant::Map));
    EXPECT_TRUE(grouped.keys().isEmpty());
    // Reset all leaves a parameter without id alone.
    model->setData(model->index(0, 1, model->index(0, 0)), 5, Qt::EditRole);
    model->setData(QModelIndex(), QVariant(), ResetAllRole);
    EXPECT_EQ(model->index(0, 1, model->index(0, 0)).data(Qt::EditRole).toInt(), 5);
}

TEST_F(Params, ScriptCellShowsItsFirstLine)
{
    struct Case
    {
        QString text;
        QString display;
    };
    // The display takes the first line, trimmed, and adds " ..." even when no further line
    // follows. A blank first line shows nothing, although there may be text below it. The edit
    // role returns the text unchanged.
    const Case cases[] = {
        {"  a := 1;  \nb := 2;", "a := 1; ..."},
        {"single", "single ..."},
        {"", ""},
        {"   \nsecond", ""},
    };
    for (const Case& c : cases) {
        model->setValue("init", c.text);
        const QModelIndex cell = valueCell("init");
        EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), c.display) << c.text.toStdString();
        EXPECT_EQ(cell.data(Qt::EditRole).toString(), c.text);
    }
}

TEST_F(Params, OptionTitlesTipsAndRoles)
{
    const QModelIndex kind = valueCell("kind");
    EXPECT_EQ(kind.data(Qt::DisplayRole).toString(), "second");
    // The field's description is followed by title and description of the chosen option. Option 0
    // has no description, so after the change to 0 the second line is gone.
    EXPECT_EQ(kind.data(ParamDescriptionRole).toString(), "Kind of link\r\nsecond: second one");
    model->setValue("kind", 0);
    EXPECT_EQ(kind.data(ParamDescriptionRole).toString(), "Kind of link");
    EXPECT_EQ(valueCell("ip").data(ParamDescriptionRole).toString(), "ip"); // title stands in
    EXPECT_EQ(kind.data(FieldDefinitionRole).value<TreeItemConfigField>().id, "kind");
    EXPECT_EQ(kind.data(FieldOptionsRole).value<FieldOptions>().options.size(), 2);
    EXPECT_EQ(kind.data(OwnerItemRole).value<ConfigurationItem*>(), dev1);
    EXPECT_EQ(valueCell("secret").data(HiddenRole), QVariant(true));
    EXPECT_EQ(kind.data(HiddenRole), QVariant(false));
    EXPECT_FALSE(model->index(0, 1).data(HiddenRole).isValid()); // group row
    EXPECT_FALSE(model->index(0, 1).data(Qt::DisplayRole).isValid());

    EXPECT_FALSE(kind.data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(kind.data(Qt::BackgroundRole).isValid());
    // The first flag marks a value already used, the second an invalid one. When both are set, the
    // tip about the used value wins.
    model->setParamFlags("kind", false, true);
    EXPECT_EQ(kind.data(Qt::ToolTipRole).toString(), "Value has invalid format.");
    model->setParamFlags("kind", true, true);
    EXPECT_EQ(kind.data(Qt::ToolTipRole).toString(), "Value already used.");
    EXPECT_EQ(kind.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 220, 220, 255));
    // Flags are not kept across a rebuild.
    model->importFromVariant(model->exportToVariant(true), false, true);
    EXPECT_FALSE(valueCell("kind").data(Qt::ToolTipRole).isValid());
}

TEST_F(Params, HexDisplay)
{
    TreeItemConfig* hex = defs.make(0);
    hex->appendField(makeParam("mask", 255, "main", [](TreeItemConfigField& f) { f.type = "hexint"; }));
    model->setDefinition(hex);
    model->importFromVariant(ExtQVariant(), false, true);
    // The switch is shared by the whole program, so it is put back at the end; EXPECT checks do
    // not leave the function early.
    const bool saved = hexEnabled;
    hexEnabled = true;
    EXPECT_EQ(valueCell("mask").data(Qt::DisplayRole).toString(), "0xFF");
    // Only the display turns 255 into 0xFF; an editor still receives the plain number.
    EXPECT_EQ(valueCell("mask").data(Qt::EditRole).toString(), "255");
    hexEnabled = saved;
}

TEST_F(Params, UseConditionDisablesButKeepsEditable)
{
    const QModelIndex timeout = valueCell("timeout");
    // "useTimeout" is false by default, so the cell appears disabled. It can still be edited, and
    // the value written below is stored although unused.
    EXPECT_FALSE(model->flags(timeout) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model->flags(timeout) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model->flags(timeout) & Qt::ItemIsEditable);
    bool used = true;
    model->value("timeout", &used);
    EXPECT_FALSE(used);
    EXPECT_TRUE(model->setData(timeout, 5, Qt::EditRole));
    EXPECT_EQ(model->value("timeout"), QVariant(5));

    model->setValue("useTimeout", true);
    EXPECT_TRUE(model->flags(timeout) & Qt::ItemIsEnabled);
    // Row 0 of "link" is "port"; its title column is never editable, even though the parameter is
    // in use.
    EXPECT_FALSE(model->flags(model->index(0, 0, model->index(1, 0))) & Qt::ItemIsEditable);
    EXPECT_EQ(model->flags(model->index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(Params, SetDataRules)
{
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const QModelIndex portValue = valueCell("port");
    const QModelIndex portTitle = portValue.sibling(portValue.row(), 0);
    // Titles, group rows, unsupported roles and invalid indexes are refused, and none of these
    // calls may announce a change.
    EXPECT_FALSE(model->setData(portTitle, 1, Qt::EditRole));
    EXPECT_FALSE(model->setData(model->index(0, 1), 1, Qt::EditRole)); // group row
    EXPECT_FALSE(model->setData(portValue, 1, Qt::ToolTipRole));
    EXPECT_FALSE(model->setData(QModelIndex(), 1, Qt::EditRole));
    EXPECT_EQ(changed.count(), 0);

    EXPECT_TRUE(model->setData(portValue, 2404, Qt::EditRole)); // equal: no signal
    EXPECT_EQ(changed.count(), 0);
    // Writing through the display role works like an edit. The value differs from 2404, so this
    // time a signal follows.
    EXPECT_TRUE(model->setData(portValue, 1, Qt::DisplayRole));
    EXPECT_EQ(changed.count(), 1);
    // The value passed along is not used; the role itself means a return to the default.
    EXPECT_TRUE(model->setData(portValue, "ignored", ResetValueRole));
    EXPECT_EQ(model->value("port"), QVariant(2404));
    EXPECT_EQ(changed.count(), 2);

    model->setValue("ip", "1.2.3.4");
    model->setValue("timeout", 1);
    changed.clear();
    EXPECT_TRUE(model->setData(QModelIndex(), QVariant(), ResetAllRole));
    EXPECT_EQ(model->value("ip"), QVariant("127.0.0.1"));
    EXPECT_EQ(model->value("timeout"), QVariant(1000));
    // Resetting all sends one signal spanning the first to the last group row over both columns,
    // not one for each parameter.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model->index(0, 0));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model->index(2, 1));

    // setValue always announces; unknown ids do nothing.
    changed.clear();
    // Writes the value that is already there and is announced all the same, unlike an equal edit
    // through setData(); the unknown id adds no signal.
    model->setValue("ip", "127.0.0.1");
    model->setValue("nope", 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Params, ChangesReachTheTreeModelAsDependentData)
{
    QSignalSpy dependent(&tree, &CommonTreeModel::dependentDataChange);
    model->setValue("port", 1);
    ASSERT_EQ(dependent.count(), 1);
    // The signal of the tree names the parent of the changed item, so a change in dev1 arrives as
    // plc1.
    EXPECT_EQ(dependent.at(0).at(0).value<ConfigurationItem*>(), plc1);
    EXPECT_TRUE(dev1->pendingChange());
    model->setData(valueCell("ip"), "x", Qt::EditRole);
    EXPECT_EQ(dependent.count(), 2);
}

TEST_F(Params, OptionSources)
{
    auto optionValues = [this](const char* id) {
        QStringList out;
        const FieldOptions options = valueCell(id).data(FieldOptionsRole).value<FieldOptions>();
        for (const FieldOption& o : options.options)
            out.append(o.value.toString());
        return out;
    };
    // dev1 lies below plc1, so that controller is left out; the list starts with an empty entry.
    EXPECT_EQ(optionValues("reserve"), (QStringList{"", "plc2", "plc3"}));
    EXPECT_EQ(optionValues("port_name"), (QStringList{"", "COM1", "COM2"}));
    // The options are worked out from the parent's current value when asked for, so the edit shows
    // at once. Entries are trimmed and blank ones dropped: " A ,B,, " leaves A and B.
    plc1->paramsModel()->setValue("ComPorts", " A ,B,, ");
    EXPECT_EQ(optionValues("port_name"), (QStringList{"", "A", "B"}));
    EXPECT_EQ(optionValues("kind"), (QStringList{"0", "1"}));

    // A controller leaves only itself out; a top-level device leaves out nothing.
    const FieldOptions fromPlc = plc1->paramsModel()->fieldOptions(deviceParams->fields.at(9));
    // Empty entry, plc2 and plc3. For the top-level device below, plc1 joins them and makes four;
    // the device itself is no controller and is not listed.
    EXPECT_EQ(fromPlc.options.size(), 3);
    ConfigurationItem* loose = addItem(tree.baseItem(), dev1->definition(), "loose");
    EXPECT_EQ(loose->paramsModel()->fieldOptions(deviceParams->fields.at(9)).options.size(), 4);
    // "parent." up to an item without parameters: no options.
    EXPECT_TRUE(loose->paramsModel()->fieldOptions(deviceParams->fields.at(8)).options.isEmpty());
}

TEST_F(Params, ModelTesterStaysQuietThroughScriptedEdits)
{
    // Created before the testers and therefore destroyed after them, so whatever they report
    // during their lifetime is caught.
    TesterLog log;
    TesterLog::messages().clear();
    ParamsModelFilter filter;
    filter.setSourceModel(model);
    QAbstractItemModelTester sourceTester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::Warning);

    // The hidden parameter is filtered out; every group row stays.
    EXPECT_EQ(filter.rowCount(), 3);
    const QModelIndex link = filter.index(1, 0);
    // "link" has four parameters and "secret" is hidden, so three remain.
    EXPECT_EQ(filter.rowCount(link), model->rowCount(model->index(1, 0)) - 1);
    EXPECT_EQ(filter.rowCount(filter.index(2, 0)), 1);

    model->setValue("port", 1);
    model->setData(valueCell("ip"), "10.0.0.9", Qt::EditRole);
    model->setData(valueCell("ip"), QVariant(), ResetValueRole);
    model->setData(QModelIndex(), QVariant(), ResetAllRole);
    // Rebuilds the model under the attached filter and testers, with the definition unchanged; the
    // steps below do the same with a smaller definition and then with the first one again.
    model->importFromVariant(model->exportToVariant(true), true, true);
    TreeItemConfig* smaller = defs.make(0);
    smaller->appendField(makeParam("ip", "1", "main", [](TreeItemConfigField& f) { f.isHidden = true; }));
    model->setDefinition(smaller);
    model->importFromVariant(ExtQVariant(), true, true);
    EXPECT_EQ(filter.rowCount(), 1);
    EXPECT_EQ(filter.rowCount(filter.index(0, 0)), 0); // group shown even when all hidden
    model->setDefinition(deviceParams);
    model->importFromVariant(ExtQVariant(), false, true);
    // Changes a row that the filter does not show, so the change must be dropped on the way
    // without a complaint.
    model->setValue("secret", "t");

    EXPECT_TRUE(TesterLog::messages().isEmpty()) << TesterLog::messages().join("\n").toStdString();
}

TEST_F(Params, IndexesOutsideTheModel)
{
    EXPECT_FALSE(model->index(-1, 0).isValid());
    // There are three groups, so row 3 is the first one past the end.
    EXPECT_FALSE(model->index(3, 0).isValid());
    EXPECT_FALSE(model->index(0, 0, model->index(0, 1)).isValid()); // only column 0 has children
    EXPECT_FALSE(model->index(99, 0, model->index(0, 0)).isValid());
    const QModelIndex ip = valueCell("ip");
    EXPECT_FALSE(model->index(0, 0, ip).isValid());
    EXPECT_EQ(model->rowCount(ip), 0);
    // The parent of a value cell is column 0 of its group row, as only that column has children.
    EXPECT_EQ(model->parent(ip), model->index(0, 0));
    EXPECT_FALSE(model->parent(model->index(0, 0)).isValid());
    EXPECT_FALSE(model->paramIndex("nope").isValid());
}

// A fill skips the reset signals only while nobody hears them.
TEST_F(Params, FillResetsOnceForEachListenerAndViewsStayConsistent)
{
    // Listening to the signals is what makes the model send them here; one fill must give exactly
    // one pair.
    QSignalSpy aboutToReset(model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    ExtQVariant document;
    document["main"]["ip"] = ExtQVariant("10.0.0.1");
    model->importFromVariant(document, false, true);
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model->value("ip").toString(), "10.0.0.1");

    // Filled before anything is connected to it, so this fill may go without reset signals. The
    // tester attached afterwards must still find a consistent model.
    ParamsModel unheard;
    unheard.setOwner(dev1);
    unheard.setDefinition(deviceParams);
    unheard.importFromVariant(document, false, true);
    QAbstractItemModelTester tester(&unheard, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QPersistentModelIndex kept = unheard.paramIndex("ip");
    ASSERT_TRUE(kept.isValid());
    // The tester is listening now, so this fill is a full reset. That invalidates the persistent
    // index; had it stayed valid, a view could go on using a row of the old parameters.
    unheard.importFromVariant(ExtQVariant(), false, true);
    EXPECT_FALSE(kept.isValid());
    EXPECT_EQ(unheard.value("ip").toString(), "127.0.0.1");
}
