/*
 * Drives ParamsModel::validate over small item trees and compares the notices and the marks it
 * leaves on parameters. An item is checked for value formats, for address and port pairs already
 * used by siblings, and for ports already taken on a controller. Ports go into one PortRegistry
 * per controller id as items are validated, so the order of calls decides which item is reported,
 * while sibling pairs are compared whatever the order. The fixture keeps notices and registries
 * across calls, and a test that wants a fresh pass clears them.
 */
#include "ClassTreeTestSupport.h"
#include "TestFixtures.h"

#include "validation/ValidationNotice.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <tuple>

namespace {

using Finding = std::tuple<QString, QString, QString>; // text, node, param

// Reduces notices to comparable tuples in the order they were reported. Each notice must also have
// level 3 and no subobject, so the tests that use this helper check that too.
std::vector<Finding> plainFindings(const ValidationNotices& notices)
{
    std::vector<Finding> out;
    for (const ValidationNotice& n : notices) {
        EXPECT_EQ(n.level, 3);
        EXPECT_TRUE(n.subobject.isEmpty());
        out.emplace_back(n.text, n.node, n.param);
    }
    return out;
}

// Two controllers, each with protocols (listening debug port), interfaces
// (connecting endpoint with a local address) and devices (unique triples,
// one level up), and an exchange device with sender, receiver and port.
class ParamsValidation : public ::testing::Test
{
public:
    void SetUp() override
    {
        controllerKind = kindWith(TreeItemConfig::KindController, {{"ip", "10.0.0.1"}});
        protocolKind = kindWith(TreeItemConfig::KindProtocol, {{"debug_protocol_port", 0}});
        // The fields are named as address, port and local address. A debug port listens and has
        // neither address, so only its port is given; the final flag is true for an endpoint that
        // connects.
        protocolKind->paramsDefinition->ipValidations = {{QString(), "debug_protocol_port", QString(), false}};
        interfaceKind = kindWith(TreeItemConfig::KindInterface, {{"ip_i", ""}, {"ip_port", 0}, {"ip_local", ""}});
        interfaceKind->paramsDefinition->ipValidations = {{"ip_i", "ip_port", "ip_local", true}};
        deviceKind = kindWith(TreeItemConfig::KindDevice,
                              {{"main_ip", ""}, {"main_port", 0}, {"resv_ip", ""}, {"resv_port", 0}, {"mode", "ok"},
                               {"name", ""}, {"count", ""}, {"kind", "a"}});
        TreeItemConfig* deviceParams = deviceKind->paramsDefinition;
        deviceParams->validationRules = {{1, {{"main_ip", "main_port"}, {"resv_ip", "resv_port"}}}};
        // The numbers are positions in the list passed to kindWith: 0 is main_ip, 2 resv_ip, 4
        // mode, 5 name and 6 count. Inserting a parameter into that list moves these settings to
        // other fields.
        deviceParams->fields[0].optional = true;
        deviceParams->fields[2].optional = false;
        deviceParams->fields[4].options.selectValue = true;
        deviceParams->fields[4].options.makeOptions({"ok", "fine"}, false);
        FieldOption keyed;
        keyed.title = "Keyed";
        keyed.value = "k";
        deviceParams->fields[4].options.options.append(keyed);
        deviceParams->fields[5].filter = "[a-z]+";
        deviceParams->fields[6].numberSource = "nowhere";
        deviceParams->fields[6].useCondition = UseCondition::fromList({"kind", "b"});
        exchangeKind = kindWith(TreeItemConfig::KindDevice,
                                {{"channel_net", 0}, {"plc_sender", ""}, {"plc_reciever", ""}, {"port", 0}});

        plc1 = addItem(&top, controllerKind, "plc1");
        plc2 = addItem(&top, controllerKind, "plc2");
        // An exchange device picks from these lists by channel_net: channel 0 exists for both
        // controllers, channel 5 for neither.
        addresses.insert("plc1", {"10.0.0.1", "10.1.0.1"});
        addresses.insert("plc2", {"10.0.0.2"});
    }

    TreeItemConfig* kindWith(int kind, const QList<QPair<QString, QVariant>>& params)
    {
        TreeItemConfig* d = plainKind(defs, kind);
        TreeItemConfig* p = defs.make(0);
        for (const auto& param : params)
            p->appendField(makeField(param.first, param.second));
        d->paramsDefinition = p;
        return d;
    }

    ConfigurationItem* add(ConfigurationItem* parent, TreeItemConfig* kind, const QString& id,
                           const QList<QPair<QString, QVariant>>& values = {})
    {
        ConfigurationItem* item = addItem(parent, kind, id);
        for (const auto& v : values)
            item->paramsModel()->setValue(v.first, v.second);
        return item;
    }

    // Validates one item, under the id of its controller, against whatever earlier calls left in
    // registries. Notices are appended, and true means that this call reported nothing.
    bool validate(ConfigurationItem* item)
    {
        ConfigurationItem* controller = item->findParent(ConfigurationItem::Controller, true);
        return item->paramsModel()->validate(notices, registries, controller ? controller->id() : QString(), addresses,
                                             pass);
    }

    DefinitionSet defs;
    TreeItemConfig* controllerKind = nullptr;
    TreeItemConfig* protocolKind = nullptr;
    TreeItemConfig* interfaceKind = nullptr;
    TreeItemConfig* deviceKind = nullptr;
    TreeItemConfig* exchangeKind = nullptr;
    ConfigurationItem top;
    ConfigurationItem* plc1 = nullptr;
    ConfigurationItem* plc2 = nullptr;
    ValidationNotices notices;
    QMap<QString, PortRegistry> registries;
    QMap<QString, QStringList> addresses;
    // Shared by the validate() calls when set, as a whole-tree pass shares it.
    ParamsValidationPass* pass = nullptr;
};

// p1 takes port 4000 on plc1, so p2 clashes. p3 has the same number but a separate registry under
// plc2, and p4 stays at the default 0. Only the later item is marked, and the text names the
// earlier one.
TEST_F(ParamsValidation, DebugPortsCollideOnOneControllerOnly)
{
    ConfigurationItem* p1 = add(plc1, protocolKind, "p1", {{"debug_protocol_port", 4000}});
    ConfigurationItem* p2 = add(plc1, protocolKind, "p2", {{"debug_protocol_port", 4000}});
    ConfigurationItem* p3 = add(plc2, protocolKind, "p3", {{"debug_protocol_port", 4000}});
    ConfigurationItem* p4 = add(plc1, protocolKind, "p4", {{"debug_protocol_port", 0}});
    EXPECT_TRUE(validate(p1));
    EXPECT_FALSE(validate(p2));
    EXPECT_TRUE(validate(p3));
    EXPECT_TRUE(validate(p4));
    EXPECT_EQ(plainFindings(notices),
              (std::vector<Finding>{{"Value already used in /plc1/p1%params", "/plc1/p2%params", "debug_protocol_port"}}));
    EXPECT_TRUE(p2->paramsModel()->param("debug_protocol_port")->alreadyUsed);
    EXPECT_FALSE(p1->paramsModel()->param("debug_protocol_port")->alreadyUsed);
}

// Each case fills a fresh registry with earlier endpoints on port 502 and then asks about one
// more. An asterisk matches any address or local address, on either side, and two endpoints
// conflict only if both address and local address match.
TEST(PortRegistry, ConflictLookUp)
{
    struct Case
    {
        const char* name;
        QList<std::tuple<QString, QString>> earlier; // address, local
        QString address, local;
        bool conflict;
    };
    const QList<Case> cases = {
        {"same address and local", {{"10.0.0.5", "1.1.1.1"}}, "10.0.0.5", "1.1.1.1", true},
        {"different locals", {{"10.0.0.5", "1.1.1.1"}}, "10.0.0.5", "1.1.1.2", false},
        {"earlier any local", {{"10.0.0.5", "*"}}, "10.0.0.5", "1.1.1.2", true},
        {"later any local", {{"10.0.0.5", "1.1.1.1"}}, "10.0.0.5", "*", true},
        {"other address", {{"10.0.0.5", "*"}}, "10.0.0.6", "*", false},
        {"earlier any address", {{"*", "*"}}, "10.0.0.6", "*", true},
        {"later any address", {{"10.0.0.6", "*"}}, "*", "*", true},
        {"any address, locals differ", {{"*", "1.1.1.1"}}, "10.0.0.6", "1.1.1.2", false},
        {"any address without match, same address", {{"*", "1.1.1.1"}, {"10.0.0.6", "1.1.1.2"}}, "10.0.0.6", "1.1.1.2", true},
        {"later any address, locals differ", {{"10.0.0.6", "1.1.1.1"}, {"10.0.0.7", "1.1.1.2"}}, "*", "1.1.1.2", true},
    };
    for (const Case& c : cases) {
        PortRegistry registry;
        for (const auto& e : c.earlier)
            registry.add(std::get<0>(e), 502, true, std::get<1>(e), "first");
        registry.add("10.0.0.5", 503, true, "*", "other port");
        registry.add("10.0.0.5", 502, false, "*", "listening");
        QString path = "mine";
        EXPECT_EQ(registry.findConflict(c.address, 502, true, c.local, path), c.conflict) << c.name;
        EXPECT_EQ(path, c.conflict ? "first" : "mine") << c.name;
    }
}

TEST_F(ParamsValidation, ConnectingEndpointsNeedAnAddress)
{
    ConfigurationItem* i1 = add(plc1, interfaceKind, "i1", {{"ip_i", "10.0.0.5"}, {"ip_port", 502}});
    ConfigurationItem* i2 = add(plc1, interfaceKind, "i2", {{"ip_i", "10.0.0.5"}, {"ip_port", 502}, {"ip_local", "0.0.0.0"}});
    ConfigurationItem* i3 = add(plc1, interfaceKind, "i3", {{"ip_i", "0.0.0.0"}, {"ip_port", 502}});
    ConfigurationItem* i4 = add(plc1, interfaceKind, "i4", {{"ip_i", "0.0.0.0"}, {"ip_port", 502}});
    EXPECT_TRUE(validate(i1));
    EXPECT_FALSE(validate(i2));
    EXPECT_TRUE(validate(i3));
    EXPECT_TRUE(validate(i4));
    EXPECT_EQ(plainFindings(notices), (std::vector<Finding>{{"Value already used in /plc1/i1%params", "/plc1/i2%params", "ip_i"}}));
    // A second pass clears the marks first.
    i2->paramsModel()->setValue("ip_port", 503);
    // The registries still hold port 502 from the first pass, so both stores are emptied to judge
    // the new values on their own.
    notices.clear();
    registries.clear();
    EXPECT_TRUE(validate(i1));
    EXPECT_TRUE(validate(i2));
    EXPECT_FALSE(i2->paramsModel()->param("ip_i")->alreadyUsed);
}

TEST_F(ParamsValidation, UniqueCombinationsAmongSiblings)
{
    ConfigurationItem* line = add(plc1, interfaceKind, "line");
    ConfigurationItem* other = add(plc1, interfaceKind, "other");
    ConfigurationItem* d1 = add(line, deviceKind, "d1", {{"main_ip", "10.0.0.9"}, {"main_port", 1}, {"resv_ip", "10.0.0.8"}, {"resv_port", 1}});
    ConfigurationItem* d2 = add(line, deviceKind, "d2", {{"main_ip", "10.0.0.8"}, {"main_port", 1}, {"resv_ip", "10.0.0.7"}, {"resv_port", 1}});
    ConfigurationItem* d3 = add(line, deviceKind, "d3", {{"main_ip", "10.0.0.6"}, {"main_port", 2}, {"resv_ip", "10.0.0.6"}, {"resv_port", 2}});
    // d4 and d5 share an empty main_ip with port 0. That address is optional, so an empty one
    // takes no part in the comparison, and their reserve addresses differ.
    ConfigurationItem* d4 = add(line, deviceKind, "d4", {{"main_ip", ""}, {"main_port", 0}, {"resv_ip", "10.0.0.5"}, {"resv_port", 3}});
    ConfigurationItem* d5 = add(line, deviceKind, "d5", {{"main_ip", ""}, {"main_port", 0}, {"resv_ip", "10.0.0.4"}, {"resv_port", 3}});
    ConfigurationItem* d6 = add(other, deviceKind, "d6", {{"main_ip", "10.0.0.9"}, {"main_port", 1}, {"resv_ip", "10.0.0.3"}, {"resv_port", 1}});
    ConfigurationItem* d7 = add(line, deviceKind, "d7", {{"main_ip", "10.0.0.9"}, {"main_port", 1}, {"resv_ip", "10.0.0.2"}, {"resv_port", 1}});
    d7->setEnabled(false); // a disabled sibling is not compared with
    // Item by item, and as a whole-tree pass does with the related keys gathered once.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "one pass" : "each item alone");
        // Lives for one round, so gathered keys do not carry over. Both rounds must give the same
        // findings.
        ParamsValidationPass whole;
        pass = shared ? &whole : nullptr;
        notices.clear();
        registries.clear();
        // Unlike ports, both ends of a clash are reported: d1 fails although d2 has not been
        // validated yet.
        EXPECT_FALSE(validate(d1)); // its main matches only the disabled d7
        EXPECT_FALSE(validate(d2));
        EXPECT_FALSE(validate(d3));
        EXPECT_TRUE(validate(d4));
        EXPECT_TRUE(validate(d5));
        EXPECT_TRUE(validate(d6));
        const std::vector<Finding> expected = {
            {"Value already used", "/plc1/line/d1%params", "resv_ip"},  // d1 reserve = d2 main
            {"Value already used", "/plc1/line/d2%params", "main_ip"},  // d2 main = d1 reserve
            {"Value already used", "/plc1/line/d3%params", "resv_ip"},  // own main
        };
        EXPECT_EQ(plainFindings(notices), expected);
        EXPECT_TRUE(d3->paramsModel()->param("resv_ip")->alreadyUsed);
        EXPECT_FALSE(d3->paramsModel()->param("main_ip")->alreadyUsed);
    }
}

// Each case sets a few values on a new device and lists the parameters that must be flagged.
// Parameters left out keep defaults that pass, and a failed format both adds a notice and sets
// invalidFormat.
TEST_F(ParamsValidation, FormatsOfEachParameter)
{
    struct Case
    {
        QList<QPair<QString, QVariant>> values;
        QStringList invalid;
    };
    const QList<Case> cases = {
        {{}, {}},
        {{{"mode", "fine"}, {"name", "abc"}}, {}},
        {{{"mode", "bad"}}, {"mode"}},
        {{{"mode", "k"}}, {}},                // the key of an option given with one
        {{{"mode", "Keyed"}}, {}},
        {{{"name", "ab1"}}, {"name"}},
        {{{"name", ""}}, {}},                 // no filter on an empty value
        {{{"kind", "b"}}, {"count"}},         // empty value source: invalid whatever the value
        {{{"kind", "b"}, {"count", "1"}}, {"count"}},
        {{{"kind", "a"}, {"count", "1"}}, {}}, // not in use
    };
    deviceKind->paramsDefinition->validationRules.clear(); // siblings would share empty triples
    int n = 0;
    for (const Case& c : cases) {
        ConfigurationItem* d = add(plc1, deviceKind, QStringLiteral("f%1").arg(n++), c.values);
        notices.clear();
        EXPECT_EQ(validate(d), c.invalid.isEmpty());
        QStringList flagged;
        for (const ValidationNotice& notice : qAsConst(notices)) {
            EXPECT_EQ(notice.text, "Value has invalid format");
            flagged.append(notice.param);
            EXPECT_TRUE(d->paramsModel()->param(notice.param)->invalidFormat);
        }
        // n was already raised for the id, so a failure on device f2 is printed as 3.
        EXPECT_EQ(flagged, c.invalid) << n;
    }
}

// The devices sit under plc1, but their port is taken on the receiver plc2, at the address the
// channel selects. x1 takes 7001, x2 repeats it, and x3 meets the debug port 7000 of p, which
// listens without a given address.
TEST_F(ParamsValidation, ExchangePortsRegisterOnTheReceiver)
{
    ConfigurationItem* own = add(plc2, protocolKind, "p", {{"debug_protocol_port", 7000}});
    // Comes first so that 7000 is already in the registry of plc2 when x3 is checked.
    EXPECT_TRUE(validate(own));
    ConfigurationItem* x1 = add(plc1, exchangeKind, "x1", {{"channel_net", 0}, {"plc_sender", "plc1"}, {"plc_reciever", "plc2"}, {"port", 7001}});
    ConfigurationItem* x2 = add(plc1, exchangeKind, "x2", {{"channel_net", 0}, {"plc_sender", "plc1"}, {"plc_reciever", "plc2"}, {"port", 7001}});
    ConfigurationItem* x3 = add(plc1, exchangeKind, "x3", {{"channel_net", 0}, {"plc_sender", "plc1"}, {"plc_reciever", "plc2"}, {"port", 7000}});
    ConfigurationItem* x4 = add(plc1, exchangeKind, "x4", {{"channel_net", 5}, {"plc_sender", "plc1"}, {"plc_reciever", "plc2"}, {"port", 7000}});
    ConfigurationItem* self = add(plc1, exchangeKind, "self", {{"plc_sender", "plc1"}, {"plc_reciever", "plc1"}, {"port", 7100}});
    EXPECT_TRUE(validate(x1));
    EXPECT_FALSE(validate(x2));
    EXPECT_FALSE(validate(x3)); // the receiver's own debug port
    EXPECT_TRUE(validate(x4));  // no address on channel 5
    EXPECT_TRUE(validate(self));
    EXPECT_EQ(plainFindings(notices), (std::vector<Finding>{{"Value already used in /plc1/x1%params", "/plc1/x2%params", "port"},
                                                            {"Value already used in /plc2/p%params", "/plc1/x3%params", "port"}}));
    // Sender and receiver are the same controller here. This sets the mark without a notice, so
    // validate still returns true.
    EXPECT_TRUE(self->paramsModel()->param("plc_reciever")->alreadyUsed);
    EXPECT_FALSE(x1->paramsModel()->param("plc_reciever")->alreadyUsed);
}

// The first call adds a mark and repaints once. The second arrives at the same mark, which must
// not count as a change, or views would redraw on each pass.
TEST_F(ParamsValidation, RepaintsOnlyWhenMarksChange)
{
    ConfigurationItem* d = add(plc1, deviceKind, "d", {{"mode", "bad"}});
    QSignalSpy spy(d->paramsModel(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(validate(d));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(validate(d));
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
