/*
 * Checks the list of data channels exported for one controller and the list of addresses used to
 * connect to it. Controllers, channels and packages are inserted into the fixture's own
 * configuration model; the manager exports from there, and the result goes through a UBJSON round
 * trip into a compact text that is compared whole, key order included. Channels hang under one
 * global item that is created on first use, so a test that adds no channel also has no such item.
 * A controller takes part in a channel as client when it sends and as server when it receives, and
 * the expected texts show which role it got.
 */
#include "ListTestHelpers.h"
#include "ShippedManager.h"
#include "UbjsonPeer.h"

#include <export/ControllerChannels.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <registry/TreeItemConfigManager.h>
#include <tables/DeviceTable.h>

#include <ExtQVariant.h>

#include <QJsonArray>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;
using listtest::addRow;

// The list as the controller reads it back: {k:v}, [a], s:text, I:number, Z.
QString readBack(const ExtQVariant& node)
{
    // An encoding error fails the calling test without stopping it, so the comparison of the text
    // still reports what was read back.
    QString error;
    const QJsonValue typed = UbjsonPeer::roundTrip(node, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return UbjsonPeer::text(typed);
}

// The configuration lives in model, not in the manager's own tree; the manager lends the
// definitions and does the export.
class ControllerChannels : public ShippedManagerTest
{
protected:
    // The model is constructed with null pointers, so the definitions have to be in place before
    // the first insertItem looks for names such as "plc".
    void SetUp() override { model.definitions = manager->itemConfigManager(); }

    ConfigurationItem* controller(const QString& id, const QString& ip, const QString& alternative = QString())
    {
        ConfigurationItem* plc = model.insertItem(QStringLiteral("plc"), T::KindController, nullptr);
        plc->setValue(QStringLiteral("id"), id);
        plc->paramsModel()->setValue(QStringLiteral("ip"), ip);
        plc->paramsModel()->setValue(QStringLiteral("ip_alternative"),
                                     alternative.isNull() ? QStringLiteral("0.0.0.0") : alternative);
        return plc;
    }

    // All channels of a test share this item. It is made on demand because a configuration without
    // it is a case of its own, with a null list as the result.
    ConfigurationItem* global()
    {
        if (!m_global) {
            m_global = model.insertItem(QStringLiteral("globalDeclarations"), T::KindGlobalDeclarations, nullptr);
            m_global->setValue(QStringLiteral("id"), QStringLiteral("global"));
            m_global->updateTableNames();
        }
        return m_global;
    }

    // The defaults describe the plain case: no fixed receiver address, so that the address of the
    // receiving controller is used, the main network (0, where 1 is the alternative one) and port
    // 10090. Sender and receiver are given as controller ids.
    ConfigurationItem* channel(const char* id, const char* sender, const char* receiver, const char* fixedIp = "0.0.0.0",
                               int net = 0, int port = 10090)
    {
        ConfigurationItem* item = model.insertItem(QStringLiteral("channel"), T::KindChannel, global());
        item->setValue(QStringLiteral("id"), QString::fromLatin1(id));
        ParamsModel* params = item->paramsModel();
        params->setValue(QStringLiteral("plc_sender"), QString::fromLatin1(sender));
        // Parameters are found by this exact text, so the spelling has to stay as it is.
        params->setValue(QStringLiteral("plc_reciever"), QString::fromLatin1(receiver));
        params->setValue(QStringLiteral("plc_reciever_ip"), QString::fromLatin1(fixedIp));
        params->setValue(QStringLiteral("channel_net"), net);
        params->setValue(QStringLiteral("port"), port);
        return item;
    }

    // ASSERT macros return from the enclosing function, which therefore must be void; a missing
    // table ends this helper, not the calling test.
    void package(ConfigurationItem* channelItem, const char* name, const char* type)
    {
        DeviceTableModel* packages = channelItem->tableModel(T::Packages);
        ASSERT_NE(packages, nullptr);
        addRow(packages->table, {{"name", name}, {"type_selector", type}});
    }

    struct Result
    {
        std::string channels;
        // Starts at a value no export gives, so an expected 0 proves that the export wrote it.
        int total = -1;
        QStringList errors;
    };

    Result exportFor(ConfigurationItem* plc)
    {
        Result result;
        // The export fills total and errors through references while it builds the list. Both
        // start fresh in each call, so errors of one controller do not leak into the next.
        result.channels = readBack(manager->exportChannels(plc, result.total, result.errors)).toStdString();
        return result;
    }

    TreeModelConfiguration model{nullptr, nullptr, nullptr};
    // Points to an item owned by the model. After model.clear() it must be set back to null before
    // channels are added again, or global() would hand out a deleted item.
    ConfigurationItem* m_global = nullptr;
};

TEST_F(ControllerChannels, WithoutGlobalItemTheListIsNull)
{
    ConfigurationItem* plc = controller(QStringLiteral("plc1"), QStringLiteral("192.0.2.1"));
    // Both outputs start dirty on purpose: the total must be reset from 7 to 0, while the doubled
    // error text must be reduced to one.
    int total = 7;
    QStringList errors{QStringLiteral("x"), QStringLiteral("x")};
    const ExtQVariant channels = manager->exportChannels(plc, total, errors);
    EXPECT_EQ(readBack(channels).toStdString(), "Z");
    EXPECT_EQ(total, 0);
    // Earlier texts stay, without repeats.
    EXPECT_EQ(errors, QStringList{QStringLiteral("x")});
}

TEST_F(ControllerChannels, RolesAddressesAndErrorsPerController)
{
    ConfigurationItem* plc1 = controller(QStringLiteral("plc1"), QStringLiteral("192.0.2.1"), QStringLiteral("198.51.100.1"));
    ConfigurationItem* plc2 = controller(QStringLiteral("plc2"), QStringLiteral("192.0.2.2"));
    ConfigurationItem* plc3 = controller(QStringLiteral("plc3"), QStringLiteral("192.0.2.3"));
    // plc1 sends to plc2 on the main network.
    channel("a", "plc1", "plc2");
    // On the alternative network plc2 has no address.
    channel("b", "plc1", "plc2", "0.0.0.0", 1);
    // Another channel to the same unresolvable receiver: one error text.
    channel("c", "plc3", "plc2", "0.0.0.0", 1);
    // Neither plc1's id nor its address: left out for plc1.
    channel("d", "plc2", "plc3");
    // Receiver id in another letter case: plc1 receives through its address only.
    channel("e", "plc3", "PLC1", "0.0.0.0", 1, 2000);
    // A fixed receiver address.
    channel("f", "plc2", "plc3", "203.0.113.9", 0, 3000);

    const Result r1 = exportFor(plc1);
    EXPECT_EQ(r1.channels,
              "a[o{name=s:a,reserv_type=Z,params=o{client_ip=s:192.0.2.2,client_port=I:10090},packages=a[]},"
              "o{name=s:b,reserv_type=Z,params=o{client_ip=s:,client_port=I:10090},packages=a[]},"
              "o{name=s:e,reserv_type=Z,params=o{server_ip=s:198.51.100.1,server_port=I:2000},packages=a[]}]");
    EXPECT_EQ(r1.errors, QStringList{QStringLiteral("Empty plc IP: plc2")});
    EXPECT_EQ(r1.total, 0);

    const Result r2 = exportFor(plc2);
    EXPECT_EQ(r2.channels,
              "a[o{name=s:a,reserv_type=Z,params=o{server_ip=s:192.0.2.2,server_port=I:10090},packages=a[]},"
              "o{name=s:b,reserv_type=Z,params=o{server_ip=s:,server_port=I:10090},packages=a[]},"
              "o{name=s:c,reserv_type=Z,params=o{server_ip=s:,server_port=I:10090},packages=a[]},"
              "o{name=s:d,reserv_type=Z,params=o{client_ip=s:192.0.2.3,client_port=I:10090},packages=a[]},"
              "o{name=s:f,reserv_type=Z,params=o{client_ip=s:203.0.113.9,client_port=I:3000},packages=a[]}]");
    EXPECT_EQ(r2.errors, QStringList{QStringLiteral("Empty plc IP: plc2")});

    // plc3 sends to "PLC1": the look-up is by lower case, the role exact.
    const Result r3 = exportFor(plc3);
    EXPECT_EQ(r3.channels,
              "a[o{name=s:c,reserv_type=Z,params=o{client_ip=s:,client_port=I:10090},packages=a[]},"
              "o{name=s:d,reserv_type=Z,params=o{server_ip=s:192.0.2.3,server_port=I:10090},packages=a[]},"
              "o{name=s:e,reserv_type=Z,params=o{client_ip=s:198.51.100.1,client_port=I:2000},packages=a[]},"
              "o{name=s:f,reserv_type=Z,params=o{server_ip=s:203.0.113.9,server_port=I:3000},packages=a[]}]");
    EXPECT_EQ(r3.errors, QStringList{QStringLiteral("Empty plc IP: plc2")});
}

TEST_F(ControllerChannels, LoopBackChannelGetsBothHalves)
{
    ConfigurationItem* plc1 = controller(QStringLiteral("plc1"), QStringLiteral("192.0.2.1"));
    // Sender and receiver are the same controller, so one entry carries the client pair followed
    // by the server pair, with equal address and port, instead of two entries.
    channel("loop", "plc1", "plc1");
    const Result r = exportFor(plc1);
    EXPECT_EQ(r.channels, "a[o{name=s:loop,reserv_type=Z,params=o{client_ip=s:192.0.2.1,client_port=I:10090,"
                          "server_ip=s:192.0.2.1,server_port=I:10090},packages=a[]}]");
    EXPECT_TRUE(r.errors.isEmpty());
}

// An own address that names no host never matches a receiver address that
// names none either: the channel is not the controller's.
TEST_F(ControllerChannels, UnsetOwnAddressMatchesNoReceiver)
{
    // The own address is unset in all rows. In the first two the receiver's address is the same
    // unset text, and in the third the fixed address is; a plain text comparison would take such a
    // pair for a match.
    const struct
    {
        const char* ownIp;
        const char* receiverIp; // of controller "far"
        const char* fixedIp;
    } cases[] = {
        {"", "", "0.0.0.0"},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0"},
        {"", "192.0.2.5", ""},
        {"0.0.0.0", "192.0.2.5", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ownIp) + "|" + c.receiverIp + "|" + c.fixedIp);
        model.clear();
        m_global = nullptr;
        ConfigurationItem* own = controller(QStringLiteral("own"), QString::fromLatin1(c.ownIp));
        controller(QStringLiteral("far"), QString::fromLatin1(c.receiverIp));
        controller(QStringLiteral("sender"), QStringLiteral("192.0.2.7"));
        // "own" is neither sender nor receiver by id, so only an address match could bring this
        // channel into its list.
        channel("x", "sender", "far", c.fixedIp);
        const Result r = exportFor(own);
        // A list without a channel for this controller is null, not an empty array, even though
        // the global item exists here.
        EXPECT_EQ(r.channels, "Z");
        // "far" has no usable address in the first two rows, but that is not reported for a
        // controller the channel does not concern.
        EXPECT_TRUE(r.errors.isEmpty());
    }
}

TEST_F(ControllerChannels, PackageTypesExpandClassesAndCountTowardsTheTotal)
{
    // The table is flat: a row with a class name opens a class and the rows after it are its
    // fields, so the order of these calls defines Triple.
    DeviceTable& types = global()->tableModel(T::Types)->table;
    addRow(types, {{"class_name", "Triple"}});
    addRow(types, {{"field_name", "a"}, {"field_type", "float32"}});
    addRow(types, {{"field_name", "b"}, {"field_type", "int16"}});
    addRow(types, {{"field_name", "c"}, {"field_type", "bool"}});
    ConfigurationItem* plc1 = controller(QStringLiteral("plc1"), QStringLiteral("192.0.2.1"));
    controller(QStringLiteral("plc2"), QStringLiteral("192.0.2.2"));
    ConfigurationItem* ch = channel("a", "plc1", "plc2");
    package(ch, "p1", "Triple");
    package(ch, "p2", "int32");

    const Result r = exportFor(plc1);
    // Triple counts with its three fields and int32 with one, 3 + 1 = 4. The package lists the
    // field types in row order and not the class name.
    EXPECT_EQ(r.total, 4);
    EXPECT_EQ(r.channels, "a[o{name=s:a,reserv_type=Z,params=o{client_ip=s:192.0.2.2,client_port=I:10090},"
                          "packages=a[o{name=s:p1,types=a[s:float32,s:int16,s:bool]},"
                          "o{name=s:p2,types=a[s:int32]}]}]");
}

TEST_F(ControllerChannels, ConnectionAddressesSkipUnsetOnes)
{
    const struct
    {
        const char* ip;
        const char* alternative;
        const char* reserve;
        const char* reserveAlternative;
        const char* masterUpload;
        const char* reserveUpload;
        const char* addresses;
        bool hasReserve;
    } cases[] = {
        {"127.0.0.1", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "127.0.0.1", false},
        {"127.0.0.1", "127.0.0.2", "127.0.0.3", "", "0.0.0.0", "0.0.0.0", "127.0.0.1,127.0.0.2,127.0.0.3", true},
        {"", "0.0.0.0", "0.0.0.0", "127.0.0.4", "127.0.0.5", "127.0.0.6", ",127.0.0.4,127.0.0.5,127.0.0.6", true},
        {"0.0.0.0", "", "", "", "127.0.0.5", "", "0.0.0.0,127.0.0.5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addresses);
        model.clear();
        ConfigurationItem* plc = controller(QStringLiteral("plc1"), QString::fromLatin1(c.ip), QString::fromLatin1(c.alternative));
        ParamsModel* params = plc->paramsModel();
        params->setValue(QStringLiteral("reservedIP"), QString::fromLatin1(c.reserve));
        params->setValue(QStringLiteral("reservedIP_alternative"), QString::fromLatin1(c.reserveAlternative));
        params->setValue(QStringLiteral("ip_master_for_upload"), QString::fromLatin1(c.masterUpload));
        params->setValue(QStringLiteral("ip_reserv_for_upload"), QString::fromLatin1(c.reserveUpload));
        // The caller has to initialise this flag, since the function only raises it.
        bool hasReserve = false;
        EXPECT_EQ(plcConnectionAddresses(plc, &hasReserve).join(QLatin1Char(',')).toStdString(), c.addresses);
        EXPECT_EQ(hasReserve, c.hasReserve);
        // Never set to false.
        bool stays = true;
        // The rows without a reserve are the telling ones here: writing the result back plainly
        // would turn the flag to false.
        plcConnectionAddresses(plc, &stays);
        EXPECT_TRUE(stays);
        EXPECT_EQ(plcConnectionAddresses(plc).join(QLatin1Char(',')).toStdString(), c.addresses);
    }
}

} // namespace
