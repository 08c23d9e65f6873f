// Register and tag tables and the value delegate's conversions.

#include "ModbusRegisterModel.h"
#include "ModbusTagsModel.h"
#include "ValueEditDelegate.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the list form in which a value of several registers travels between models and delegate,
// lowest address first.
QVariantList regs(std::initializer_list<int> values)
{
    QVariantList list;
    for (int v : values)
        list << v;
    return list;
}

// One formatting case. The pattern is the expression formatValue hands back through its pointer
// argument, and it is compared as text, not applied.
struct FormatCase
{
    const char *name;
    QVariant value;
    int order;
    int type;
    int display;
    const char *text;
    const char *pattern;
};

TEST(ValueEditDelegateTest, FormatsByOrderTypeAndBase)
{
    using D = ValueEditDelegate;
    // With order 0 the first register is the lowest word: {1, 2} gives 2 * 65536 + 1 = 131073.
    // Order 1 also swaps the bytes in each register: 0x0100 and 0x0200 give 0x02000100 = 33554688.
    // Order 7 starts from the last register and swaps bytes, so a final 0x0100 reads as 1. Three
    // registers match no number type, which leaves decimal empty and hex all zeros.
    const FormatCase table[] = {
        {"int32 order 0", regs({1, 2}), 0, D::Int, D::Decimal, "131073", "[-]?[0-9]+"},
        {"int32 order 1", regs({1, 2}), 1, D::Int, D::Decimal, "33554688", "[-]?[0-9]+"},
        {"uint16 order 1", regs({1}), 1, D::UInt, D::Decimal, "256", "[0-9]+"},
        {"uint16 order 0", regs({1}), 0, D::UInt, D::Decimal, "1", "[0-9]+"},
        {"int16 negative", regs({0xFFFE}), 0, D::Int, D::Decimal, "-2", "[-]?[0-9]+"},
        {"hex 32 bits", regs({1, 2}), 0, D::Int, D::Hex, "00020001", "[0-9a-fA-F]{8}"},
        {"binary 32 bits", regs({1, 2}), 0, D::UInt, D::Binary, "00000000000000100000000000000001", "[01]{32}"},
        {"hex 16 bits", regs({0xABC}), 0, D::Float, D::Hex, "0abc", "[0-9a-fA-F]{4}"},
        {"float of two registers", regs({0, 0x3FC0}), 0, D::Float, D::Decimal, "1.5", "[0-9\\.,eE+-]+"},
        {"double of four registers", regs({0, 0, 0, 0x3FF8}), 0, D::Float, D::Decimal, "1.5", "[0-9\\.,eE+-]+"},
        {"float of one register is a 16-bit integer", regs({0xFFFF}), 0, D::Float, D::Decimal, "-1", "[-]?[0-9]+"},
        {"int64 order 7", regs({0, 0, 0, 0x0100}), 7, D::Int, D::Decimal, "1", "[-]?[0-9]+"},
        {"three registers: no decimal", regs({1, 2, 3}), 0, D::Int, D::Decimal, "", "[-]?[0-9]+"},
        {"three registers: zeros in hex", regs({1, 2, 3}), 0, D::Int, D::Hex, "000000000000", "[0-9a-fA-F]{12}"},
        {"boolean", QVariant(true), 0, D::Int, D::Hex, "1", "[01]"},
    };
    for (const FormatCase &c : table) {
        QString pattern;
        EXPECT_EQ(D::formatValue(c.value, c.order, c.type, c.display, &pattern).toStdString(), c.text) << c.name;
        EXPECT_EQ(pattern.toStdString(), c.pattern) << c.name;
    }
    // The old value passed in tells parseValue how many registers to fill. 1.5 is 0x3FC00000 as a
    // float, so the low word 0 comes first and 0x3FC0 second.
    EXPECT_EQ(D::parseValue(QStringLiteral("1.5"), regs({0, 0}), 0, D::Float, D::Decimal), regs({0, 0x3FC0}));
    // A decimal comma is read like a point.
    EXPECT_EQ(D::parseValue(QStringLiteral("1,5"), regs({0, 0}), 0, D::Float, D::Decimal), regs({0, 0x3FC0}));
    // One register cannot hold a float, so the text is taken as a 16-bit integer and -2 becomes
    // 0xFFFE.
    EXPECT_EQ(D::parseValue(QStringLiteral("-2"), regs({0}), 0, D::Float, D::Decimal), regs({0xFFFE}));
    // Text that is no number gives zeros; the old registers 5 and 5 are not kept.
    EXPECT_EQ(D::parseValue(QStringLiteral("x"), regs({5, 5}), 0, D::Int, D::Decimal), regs({0, 0}));
    // A boolean old value gives a plain number back, not a list.
    EXPECT_EQ(D::parseValue(QStringLiteral("1"), QVariant(false), 0, D::Int, D::Decimal), QVariant(1));
}

// Whatever the registers, a shown value confirmed unchanged writes the same registers back.
TEST(ValueEditDelegateTest, FormatThenParseRoundTrip)
{
    // A fixed seed makes a failing combination repeatable.
    QRandomGenerator gen(7301);
    int checked = 0;
    // Three registers are left out because they have no decimal form to parse back.
    for (int size : {1, 2, 4}) {
        for (int order = 0; order < 8; ++order) {
            for (int type = 0; type < 3; ++type) {
                for (int display = 0; display < 3; ++display) {
                    for (int i = 0; i < 200; ++i) {
                        QVariantList value;
                        for (int k = 0; k < size; ++k)
                            value << int(gen.generate() & 0xFFFF);
                        const QString text = ValueEditDelegate::formatValue(value, order, type, display);
                        const QVariant back = ValueEditDelegate::parseValue(text, value, order, type, display);
                        // A single register typed as float is handled as an integer, and hex and
                        // binary show each bit, so those combinations must come back exactly.
                        const bool isFloat = type == ValueEditDelegate::Float && size > 1 && display == 0;
                        if (isFloat) {
                            // Six significant digits: the text, not every bit, survives.
                            EXPECT_EQ(ValueEditDelegate::formatValue(back, order, type, display), text);
                        } else {
                            // Stops at the first mismatch, as one broken order would otherwise
                            // report hundreds of failures.
                            ASSERT_EQ(back, QVariant(value)) << size << " " << order << " " << type << " " << display
                                                             << " " << text.toStdString();
                        }
                        ++checked;
                    }
                }
            }
        }
    }
    // 43200 rounds in all; a smaller count would mean that a loop was cut short.
    EXPECT_EQ(checked, 3 * 8 * 3 * 3 * 200);
}

// A tag table over a register table of 20 rows. Tests change either model and watch the effect in
// the other.
class TagTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registers = std::make_shared<ModbusRegisterModel>();
        registers->relayDelayedChanges();
        registers->resetRows(20);
        tags = std::make_unique<ModbusTagsModel>(registers);
    }

    // Column 5 holds a tag's value; column 1, used further down, holds its address.
    QModelIndex value(int row) { return tags->index(row, 5); }
    // A bit of -1 makes the tag cover whole registers; 0 or more picks one bit of the register.
    void addTag(std::uint16_t address, std::uint16_t type, std::uint16_t size, int bit)
    {
        ModbusTagsModel::Tag t;
        t.address = address;
        t.type = type;
        t.size = size;
        t.bit = bit;
        tags->appendTag(t);
    }

    std::shared_ptr<ModbusRegisterModel> registers;
    std::unique_ptr<ModbusTagsModel> tags;
};

TEST_F(TagTableTest, ModelsPassTheTester)
{
    // In Fatal mode a broken model rule aborts the run. The testers are attached before the odd
    // inserts and removals so that they see the signals these send.
    QAbstractItemModelTester a(registers.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    addTag(10, 3, 2, -1);
    QAbstractItemModelTester b(tags.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    tags->insertRows(-5, 3);
    tags->insertRows(99, 1);
    // One row comes from addTag and one from each insertRows call: a position out of range is
    // accepted, and the asked count of 3 still adds one row.
    EXPECT_EQ(tags->rowCount(), 3);
    // Removing past the end reports success but takes nothing away, while a negative row is
    // refused below.
    EXPECT_TRUE(tags->removeRows(7, 1));
    EXPECT_EQ(tags->rowCount(), 3);
    EXPECT_FALSE(tags->removeRows(-1, 1));
    EXPECT_EQ(registers->headerData(2, Qt::Horizontal).toString(), QStringLiteral("HR"));
    EXPECT_FALSE(registers->headerData(0, Qt::Vertical).isValid());
}

TEST_F(TagTableTest, ValuesThroughTagsAndBits)
{
    registers->writeRegister(10, 3, 1);
    registers->writeRegister(11, 3, 2);
    addTag(10, 3, 2, -1); // row 0: whole value
    addTag(3, 1, 1, -1);  // row 1: coil
    addTag(12, 3, 1, 4);  // row 2: bit 4 of holding register 12
    addTag(12, 4, 1, 4);  // row 3: bit 4 of input register 12
    EXPECT_EQ(value(0).data(), regs({1, 2}));
    EXPECT_EQ(ValueEditDelegate::formatValue(value(0).data(), 0, 0, 0), QStringLiteral("131073"));

    // The coil is written with the number 1 and reads back as a boolean.
    EXPECT_TRUE(tags->setData(value(1), 1));
    EXPECT_TRUE(registers->readBit(3, 1));
    EXPECT_EQ(value(1).data(), QVariant(true));

    // 0x0010 is 1 << 4, the bit that row 2 watches.
    registers->writeRegister(12, 3, 0x0010);
    EXPECT_EQ(value(2).data(), QVariant(true));
    QSignalSpy registerChanges(registers.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy tagChanges(tags.get(), &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(tags->setData(value(2), false));
    EXPECT_EQ(registers->readRegister(12, 3), 0);
    EXPECT_TRUE(registerChanges.isEmpty()); // queued
    // Waits on the tag table, the last link of the chain; by then the register table must have
    // sent its single signal.
    ASSERT_TRUE(tagChanges.wait(5000));
    EXPECT_EQ(registerChanges.size(), 1);

    // Row 3 has the same address and bit as row 2 but lies in the input registers, so holding
    // register 12 has to stay 0.
    EXPECT_TRUE(tags->setData(value(3), true));
    EXPECT_EQ(registers->readRegister(12, 4), 0x0010);
    EXPECT_EQ(registers->readRegister(12, 3), 0);

    // Moving a tag moves its value.
    EXPECT_TRUE(tags->setData(tags->index(0, 1), 11));
    // The tag now covers registers 11 and 12: 11 holds 2, and 12 was cleared through the bit tag
    // above.
    EXPECT_EQ(value(0).data(), regs({2, 0}));
    // Past the table: zeros, and writes are dropped.
    EXPECT_FALSE(registers->writeRegister(200, 3, 5));
    EXPECT_EQ(registers->readRegister(200, 3), 0);
    // The cell exists, so it is the role that gets this write refused.
    EXPECT_FALSE(registers->setData(registers->index(1, 2), 5, Qt::ToolTipRole));
}

TEST_F(TagTableTest, FloatTagWritesItsRegisters)
{
    addTag(0, 3, 2, -1);
    // The tag's current value is passed along for its length, two registers, which makes the text
    // a float and not a 16-bit integer.
    const QVariant parsed = ValueEditDelegate::parseValue(QStringLiteral("1.5"), value(0).data(), 0,
                                                          ValueEditDelegate::Float, ValueEditDelegate::Decimal);
    EXPECT_TRUE(tags->setData(value(0), parsed));
    EXPECT_EQ(registers->readRegister(0, 3), 0x0000);
    EXPECT_EQ(registers->readRegister(1, 3), 0x3FC0);
}

// Any number of register changes in one pass of the event loop: one repaint.
TEST_F(TagTableTest, ManyChangesOneRefresh)
{
    addTag(0, 3, 1, -1);
    addTag(1, 3, 1, -1);
    QSignalSpy tagChanges(tags.get(), &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 20; ++i)
        registers->setData(registers->index(i, 2), i, Qt::EditRole);
    registers->generateValues(false);
    registers->generateValues(true);
    // Returns at the first signal. The event processing after it gives a second one time to
    // arrive, so that the count of 1 means something.
    ASSERT_TRUE(tagChanges.wait(5000));
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_EQ(tagChanges.size(), 1);
    // The one signal spans the table from the first cell to column 5 of the last row, not a single
    // changed cell.
    EXPECT_EQ(tagChanges.at(0).at(0).toModelIndex(), tags->index(0, 0));
    EXPECT_EQ(tagChanges.at(0).at(1).toModelIndex(), tags->index(1, 5));

    // The tag table's own whole-value writes announce nothing.
    tagChanges.clear();
    tags->setData(value(0), regs({9}));
    // A queued signal would show only after the event loop has run, so checking the spy at once
    // would prove nothing.
    QTest::qWait(20);
    EXPECT_TRUE(tagChanges.isEmpty());
}

} // namespace
