/*
 * Checks that network configuration texts turn into interface rows and back, and that the table
 * and its editors change those rows correctly. A FileRecord carries the text and the number of its
 * format; resetFiles parses it into the model's rows, a test edits the rows, and generateConfig
 * puts the new text in each file's output. The round trips are driven by a table of cases and edit
 * the rows directly. The later tests go through setData and the delegates, which end in the same
 * rows. Addresses are 32-bit numbers throughout, with 0 standing for unset.
 */
#include "remote/FilesModel.h"
#include "remote/NetworkEditDelegates.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyleOptionViewItem>

#include <functional>

namespace {

using NetworkAddress::parse;

// One text taken through reading, editing and writing. The written text is compared in full, so
// blank lines, comments and line ends count too.
struct RoundTrip
{
    // Also the test name suffix, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    // Selects the format: 1 is a script of ifconfig and route lines, 2 and 3 are stanzas of the
    // interfaces kind, and 4 is KEY=value lines. 0 and 7 stand for numbers without a parser: they
    // give no rows, and the text comes out as it went in.
    int initSystem;
    const char *content;
    std::vector<InterfaceRow> rowsRead;
    // Called without a check for null, and an empty std::function throws, so cases without a
    // change pass noEdit.
    std::function<void(QList<InterfaceRow> &)> edit;
    const char *written;
};

// The output may differ from the input even without an edit: a static stanza is rewritten with
// network and broadcast lines added and its auto line moved behind it.
void noEdit(QList<InterfaceRow> &) {}

// Shared input with four kinds of content: a loopback stanza, a commented-out stanza, a static
// interface and a dhcp one. The first two must give no row and come out untouched.
const char *const kInterfaces = "auto lo\n"
                                "iface lo inet loopback\n"
                                "\n"
                                "# iface eth2 inet static\n"
                                "#\taddress 10.9.9.9\n"
                                "\n"
                                "auto eth0\n"
                                "iface eth0 inet static\n"
                                "\taddress 10.0.0.5\n"
                                "\tnetmask 255.255.255.0\n"
                                "\tgateway 10.0.0.1\n"
                                "\n"
                                "allow-hotplug eth1\n"
                                "iface eth1 inet dhcp\n";

const char *const kInterfacesHead = "auto lo\n"
                                    "iface lo inet loopback\n"
                                    "\n"
                                    "# iface eth2 inet static\n"
                                    "#\taddress 10.9.9.9\n"
                                    "\n";

// The table is a local static, built on the first call. INSTANTIATE_TEST_SUITE_P makes that call
// while globals are being set up, so the table does not depend on their order.
const std::vector<RoundTrip> &roundTrips()
{
    static const std::vector<RoundTrip> cases = {
        {"RcGatewayAddsRouteLine", 1,
         "#!/bin/sh\nhostname moxa\nifconfig eth0 192.168.127.254 netmask 255.255.255.0\nifconfig lo 127.0.0.1\n",
         {{"eth0", "", parse("192.168.127.254"), parse("255.255.255.0"), 0}},
         [](QList<InterfaceRow> &rows) { rows[0].gateway = parse("192.168.127.1"); },
         "#!/bin/sh\nhostname moxa\nifconfig eth0 192.168.127.254 netmask 255.255.255.0\n"
         "route add default gw 192.168.127.1 dev eth0\nifconfig lo 127.0.0.1\n"},
        {"RcRouteLineReadAndDropped", 1,
         "ifconfig eth1 10.1.1.2 netmask 255.0.0.0\nroute add default gw 10.1.1.1 dev eth1\nexit 0\n",
         {{"eth1", "", parse("10.1.1.2"), parse("255.0.0.0"), parse("10.1.1.1")}},
         [](QList<InterfaceRow> &rows) { rows[0].gateway = 0; },
         "ifconfig eth1 10.1.1.2 netmask 255.0.0.0\nexit 0\n"},
        {"InterfacesLoopbackAndCommentUntouched", 2, kInterfaces,
         {{"eth0", "static", parse("10.0.0.5"), parse("255.255.255.0"), parse("10.0.0.1")},
          {"eth1", "dhcp", 0, 0, 0}},
         noEdit,
         "auto lo\niface lo inet loopback\n\n# iface eth2 inet static\n#\taddress 10.9.9.9\n\n"
         "iface eth0 inet static\n\taddress 10.0.0.5\n\tnetwork 10.0.0.0\n\tnetmask 255.255.255.0\n"
         "\tbroadcast 10.0.0.255\n\tgateway 10.0.0.1\nauto eth0\n\n"
         "allow-hotplug eth1\niface eth1 inet dhcp\n"},
        {"InterfacesSlash16", 3, kInterfaces,
         {{"eth0", "static", parse("10.0.0.5"), parse("255.255.255.0"), parse("10.0.0.1")},
          {"eth1", "dhcp", 0, 0, 0}},
         [](QList<InterfaceRow> &rows) { rows[0].netmask = parse("255.255.0.0"); },
         "auto lo\niface lo inet loopback\n\n# iface eth2 inet static\n#\taddress 10.9.9.9\n\n"
         "iface eth0 inet static\n\taddress 10.0.0.5\n\tnetwork 10.0.0.0\n\tnetmask 255.255.0.0\n"
         "\tbroadcast 10.0.255.255\n\tgateway 10.0.0.1\nauto eth0\n\n"
         "allow-hotplug eth1\niface eth1 inet dhcp\n"},
        {"InterfacesStaticBecomesDhcp", 2, kInterfaces,
         {{"eth0", "static", parse("10.0.0.5"), parse("255.255.255.0"), parse("10.0.0.1")},
          {"eth1", "dhcp", 0, 0, 0}},
         [](QList<InterfaceRow> &rows) { rows[0].type = "dhcp"; },
         "auto lo\niface lo inet loopback\n\n# iface eth2 inet static\n#\taddress 10.9.9.9\n\n"
         "iface eth0 inet dhcp\nauto eth0\n\nallow-hotplug eth1\niface eth1 inet dhcp\n"},
        {"InterfacesDhcpKeepsAutoLine", 2, "auto eth0\niface eth0 inet dhcp\n",
         {{"eth0", "dhcp", 0, 0, 0}}, noEdit, "iface eth0 inet dhcp\nauto eth0\n"},
        {"InterfacesMissingNetmask", 3, "iface eth0 inet static\n\taddress 10.0.0.5\n",
         {{"eth0", "static", parse("10.0.0.5"), 0, 0}}, noEdit,
         "iface eth0 inet static\n\taddress 10.0.0.5\n\tnetwork 0.0.0.0\n\tnetmask 0.0.0.0\n"
         "\tbroadcast 255.255.255.255\n"},
        // The static stanza's match runs into the next stanza's auto line:
        // that line keeps its own interface name.
        {"InterfacesNextStanzaKeepsItsAutoLine", 2,
         "iface eth0 inet static\n\taddress 10.0.0.5\n\tnetmask 255.255.255.0\n\nauto eth1\niface eth1 inet dhcp\n",
         {{"eth0", "static", parse("10.0.0.5"), parse("255.255.255.0"), 0}, {"eth1", "dhcp", 0, 0, 0}},
         noEdit,
         "iface eth0 inet static\n\taddress 10.0.0.5\n\tnetwork 10.0.0.0\n\tnetmask 255.255.255.0\n"
         "\tbroadcast 10.0.0.255\nauto eth1\niface eth1 inet dhcp\n"},
        {"IfcfgNoneWrittenStaticCommentsKept", 4,
         "# Generated by installer\nTYPE=Ethernet\nBOOTPROTO=none\nNAME=eth0\nOPTIONS=\"a=b\"\n"
         "IPADDR=192.168.1.10\nPREFIX=24\n",
         {{"eth0", "static", parse("192.168.1.10"), 0, 0}},
         [](QList<InterfaceRow> &rows) { rows[0].gateway = parse("192.168.1.1"); },
         "# Generated by installer\nTYPE=Ethernet\nBOOTPROTO=\"static\"\nNAME=eth0\nOPTIONS=\"a=b\"\n"
         "IPADDR=\"192.168.1.10\"\nPREFIX=24\nGATEWAY=\"192.168.1.1\"\n"},
        {"IfcfgMissingNameAndKeysAppendedInOrder", 4, "DEVICE=eth1\nONBOOT=yes",
         {{"", "static", 0, 0, 0}},
         [](QList<InterfaceRow> &rows) {
             // None of these keys is in the text, so they are appended as address, mask, gateway
             // and then BOOTPROTO. The input has no newline at its end, and neither has the
             // output.
             rows[0].address = parse("172.16.0.2");
             rows[0].netmask = parse("255.255.0.0");
             rows[0].gateway = parse("172.16.0.1");
         },
         "DEVICE=eth1\nONBOOT=yes\nIPADDR=\"172.16.0.2\"\nNETMASK=\"255.255.0.0\"\nGATEWAY=\"172.16.0.1\"\n"
         "BOOTPROTO=\"static\""},
        {"IfcfgDhcpCrlf", 4, "NAME=\"eth2\"\r\nBOOTPROTO=\"dhcp\"\r\n# note\r\n",
         {{"eth2", "dhcp", 0, 0, 0}}, noEdit, "NAME=\"eth2\"\r\nBOOTPROTO=\"dhcp\"\r\n# note\r\n"},
        {"KindZeroGivesNoRows", 0, "iface eth0 inet dhcp\n", {}, noEdit, "iface eth0 inet dhcp\n"},
        {"KindOutOfRangeGivesNoRows", 7, "ifconfig eth0 1.2.3.4 netmask 255.0.0.0\n", {}, noEdit,
         "ifconfig eth0 1.2.3.4 netmask 255.0.0.0\n"},
    };
    return cases;
}

class NetworkRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

} // namespace

// Runs one case. The rows are changed without setData, so a failure here points at parsing or
// writing and not at the table cells.
TEST_P(NetworkRoundTrip, ReadEditWrite)
{
    const RoundTrip &c = GetParam();
    FilesModel model;
    FileRecord file;
    file.content = QString::fromUtf8(c.content);
    file.fileName = QStringLiteral("net");
    file.initSystem = c.initSystem;
    model.resetFiles({file});
    // Has to stop the test on a mismatch, because the loop indexes rowsRead by the model's row
    // count.
    ASSERT_EQ(model.rows.size(), int(c.rowsRead.size()));
    for (int i = 0; i < model.rows.size(); ++i)
        EXPECT_TRUE(model.rows.at(i) == c.rowsRead.at(std::size_t(i))) << "row " << i;
    c.edit(model.rows);
    // True as long as there is a file, even for the cases that give no rows.
    EXPECT_TRUE(model.generateConfig());
    EXPECT_EQ(model.files.at(0).output.toStdString(), std::string(c.written));
}

INSTANTIATE_TEST_SUITE_P(Files, NetworkRoundTrip, ::testing::ValuesIn(roundTrips()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NetworkFiles, IfcfgValueSplitsAtFirstEquals)
{
    // Parses a record without a model: parse fills the record's own entries and adds to the rows
    // passed in.
    FileRecord file;
    file.content = QStringLiteral("OPTIONS=\"a=b\"\nNAME=eth0\nNAME=eth9\n");
    file.initSystem = 4;
    QList<InterfaceRow> rows;
    file.parse(rows);
    ASSERT_EQ(file.entries.size(), 1);
    // The value is what follows the first equals sign, with its quotes removed, so the second one
    // stays part of it.
    EXPECT_EQ(file.entries.at(0).params.value("OPTIONS").scalarText(), QStringLiteral("a=b"));
    // A repeated key is listed once, at its first place, but its last value wins: the row is named
    // eth9.
    EXPECT_EQ(file.entries.at(0).params.keys(), (QStringList{"OPTIONS", "NAME"}));
    EXPECT_EQ(rows.at(0).iface, QStringLiteral("eth9"));
}

// Two ifcfg files without NAME both read as the empty name; each keeps the
// values of its own row.
TEST(NetworkFiles, RowsTiedToTheirOwnFileEntries)
{
    FilesModel model;
    FileRecord first;
    first.content = QStringLiteral("DEVICE=eth0\nIPADDR=10.0.0.1\n");
    first.fileName = QStringLiteral("ifcfg-eth0");
    first.initSystem = 4;
    // The copy carries over format 4; only the text and the file name are replaced.
    FileRecord second = first;
    second.content = QStringLiteral("DEVICE=eth1\nIPADDR=10.0.1.1\n");
    second.fileName = QStringLiteral("ifcfg-eth1");
    model.resetFiles({first, second});
    ASSERT_EQ(model.rows.size(), 2);
    // Only the first row changes. If rows were matched to files by name, both files would match
    // the same empty name and could get the same address.
    model.rows[0].address = parse("10.0.0.7");
    ASSERT_TRUE(model.generateConfig());
    // Mask and gateway are unset and get no line, while BOOTPROTO is added although the text had
    // none.
    EXPECT_EQ(model.files.at(0).output, QStringLiteral("DEVICE=eth0\nIPADDR=\"10.0.0.7\"\nBOOTPROTO=\"static\"\n"));
    EXPECT_EQ(model.files.at(1).output, QStringLiteral("DEVICE=eth1\nIPADDR=\"10.0.1.1\"\nBOOTPROTO=\"static\"\n"));
}

TEST(NetworkFiles, NothingToGenerateWithoutFiles)
{
    FilesModel model;
    // An empty file list is the false case; a file without rows still gives true.
    EXPECT_FALSE(model.generateConfig());
}

TEST(NetworkFiles, AddressTexts)
{
    const struct
    {
        const char *text;
        std::uint32_t value;
    } cases[] = {{"192.168.1.2", 0xC0A80102u}, {"0.0.0.0", 0}, {"255.255.255.255", 0xFFFFFFFFu},
                 {"1.2.3", 0},                 {"-", 0},      {"256.1.1.1", 0},
                 {"", 0},                      {"0x7f.0.0.1", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(NetworkAddress::parse(QString::fromLatin1(c.text)), c.value) << c.text;
        // Several texts share the value 0, so only the others can be turned back into the text
        // they came from.
        if (c.value)
            EXPECT_EQ(NetworkAddress::format(c.value), QString::fromLatin1(c.text));
    }
}

TEST(FilesModelTest, CellsFlagsAndEdits)
{
    FilesModel model;
    // Warning mode logs a broken model rule and lets the test go on.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    FileRecord file;
    file.content = QStringLiteral("ifconfig eth0 192.168.127.254 netmask 255.255.255.0\n");
    file.initSystem = 1;
    model.resetFiles({file});
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_EQ(model.columnCount(), 5);
    const QStringList headers{"Iface ID", "Type", "IP", "mask", "Gateway"};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers.at(column));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // The interface name is the one column that cannot be edited.
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    for (int column = 1; column < 5; ++column)
        EXPECT_TRUE(model.flags(model.index(0, column)) & Qt::ItemIsEditable);
    // An unset address is shown as a dash but handed to editors as 0.0.0.0.
    EXPECT_EQ(model.index(0, 4).data(Qt::DisplayRole).toString(), QStringLiteral("-"));
    EXPECT_EQ(model.index(0, 4).data(Qt::EditRole).toString(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("192.168.127.254"));
    EXPECT_FALSE(model.index(0, 2).data(Qt::ToolTipRole).isValid());

    EXPECT_TRUE(model.setData(model.index(0, 4), QStringLiteral("192.168.127.1")));
    EXPECT_EQ(model.rows.at(0).gateway, parse("192.168.127.1"));
    // An unset address edited from its "-" text stays unset.
    EXPECT_TRUE(model.setData(model.index(0, 2), QStringLiteral("-")));
    // The dash is no address, so it parses to 0; setData still reports success.
    EXPECT_EQ(model.rows.at(0).address, 0u);
    // Only the edit role, the default used above, may write.
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("dhcp"), Qt::DisplayRole));
}

// Takes each delegate through the steps a view would: create the editor, load the cell into it,
// change it and write it back to the model. Building widgets needs a running QApplication.
TEST(NetworkEditors, MaskTypeAndAddressEditors)
{
    FilesModel model;
    FileRecord file;
    file.content = QStringLiteral("ifconfig eth0 10.0.0.5 netmask 255.255.255.0\n");
    file.initSystem = 1;
    model.resetFiles({file});
    // Declared before the editors, so it is destroyed after them. An editor deleted first leaves
    // its parent's child list and is not deleted twice.
    QWidget parent;
    QStyleOptionViewItem option;

    MaskEditDelegate maskDelegate;
    std::unique_ptr<QWidget> maskEditor(maskDelegate.createEditor(&parent, option, model.index(0, 3)));
    auto *masks = qobject_cast<QComboBox *>(maskEditor.get());
    ASSERT_NE(masks, nullptr);
    // One entry for each prefix length from 0 to 32, so the index is the prefix length.
    ASSERT_EQ(masks->count(), 33);
    EXPECT_EQ(masks->itemText(0), QStringLiteral("0.0.0.0 (/0)"));
    EXPECT_EQ(masks->itemText(24), QStringLiteral("255.255.255.0 (/24)"));
    // The item data is the bare mask that goes into the model; the text with the prefix is for
    // display.
    EXPECT_EQ(masks->itemData(24).toString(), QStringLiteral("255.255.255.0"));
    // 17 bits are two full bytes and the top bit of the third, 128.
    EXPECT_EQ(masks->itemText(17), QStringLiteral("255.255.128.0 (/17)"));
    EXPECT_EQ(masks->itemText(32), QStringLiteral("255.255.255.255 (/32)"));
    maskDelegate.setEditorData(masks, model.index(0, 3));
    EXPECT_EQ(masks->currentIndex(), 24);
    masks->setCurrentIndex(16);
    maskDelegate.setModelData(masks, &model, model.index(0, 3));
    EXPECT_EQ(model.rows.at(0).netmask, parse("255.255.0.0"));
    // The unset gateway ("-") starts at /0.
    masks->setCurrentIndex(0);
    maskDelegate.setEditorData(masks, model.index(0, 4));
    EXPECT_EQ(masks->currentIndex(), 0);

    TypeEditDelegate typeDelegate;
    std::unique_ptr<QWidget> typeEditor(typeDelegate.createEditor(&parent, option, model.index(0, 1)));
    auto *types = qobject_cast<QComboBox *>(typeEditor.get());
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemData(0).toString(), QStringLiteral("static"));
    EXPECT_EQ(types->itemData(1).toString(), QStringLiteral("dhcp"));
    typeDelegate.setEditorData(types, model.index(0, 1));
    // An ifconfig line gives a row with an empty type, and the editor then stands on its first
    // entry, static.
    EXPECT_EQ(types->currentIndex(), 0);
    types->setCurrentIndex(1);
    typeDelegate.setModelData(types, &model, model.index(0, 1));
    EXPECT_EQ(model.rows.at(0).type, QStringLiteral("dhcp"));

    IpEditDelegate ipDelegate;
    std::unique_ptr<QWidget> ipEditor(ipDelegate.createEditor(&parent, option, model.index(0, 4)));
    auto *line = qobject_cast<QLineEdit *>(ipEditor.get());
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->validator(), nullptr);
    // Four numbers from 0 to 255 are acceptable, a leading zero included. The dash for an unset
    // address is not, although the editor can start with it.
    const struct
    {
        const char *text;
        bool acceptable;
    } inputs[] = {{"192.168.1.1", true}, {"255.255.255.255", true}, {"0.0.0.0", true}, {"256.1.1.1", false},
                  {"1.2.3.4.5", false},  {"a.b.c.d", false},        {"-", false},      {"01.2.3.4", true}};
    for (const auto &input : inputs) {
        QString text = QString::fromLatin1(input.text);
        // validate takes both arguments by non-const reference, so they have to be variables.
        int pos = 0;
        EXPECT_EQ(line->validator()->validate(text, pos) == QValidator::Acceptable, input.acceptable)
            << input.text;
    }
    ipDelegate.setEditorData(line, model.index(0, 4));
    // Text set by code is not held back by the validator, so the dash gets into the line.
    EXPECT_EQ(line->text(), QStringLiteral("-"));
    ipDelegate.setModelData(line, &model, model.index(0, 4));
    // Writing the untouched dash back leaves the gateway unset.
    EXPECT_EQ(model.rows.at(0).gateway, 0u);
    line->setText(QStringLiteral("10.0.0.1"));
    ipDelegate.setModelData(line, &model, model.index(0, 4));
    EXPECT_EQ(model.rows.at(0).gateway, parse("10.0.0.1"));
}
