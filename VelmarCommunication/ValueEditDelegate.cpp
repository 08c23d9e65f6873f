/*
 * Converts between a tag's value, a bool or a list of 16-bit registers, and the text shown for it.
 * Reading flattens the registers to bytes, reorders them into one 64-bit number and prints that by
 * type and display; parsing runs the steps backwards. Painting and filling the editor use
 * formatValue and setModelData uses parseValue, each asking the selectors anew, so a changed
 * selector takes effect at the next call.
 */
#include "ValueEditDelegate.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QRegExpValidator>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Gives the value that is XORed with a byte index to reorder a number. Bit 0 swaps the bytes
// within a register, bit 1 the registers within a pair and bit 2 the halves of an 8-byte value.
// Bits too large for the width are masked off, which keeps the resulting index below the width.
int maskFor(int byteOrder, int width)
{
    switch (width) {
    case 2: return byteOrder & 1;
    case 4: return byteOrder & 3;
    case 8: return byteOrder & 7;
    default: return 0;
    }
}

bool isWidth(int n)
{
    return n == 2 || n == 4 || n == 8;
}

// Registers laid out low byte first, one after the other.
std::vector<std::uint8_t> registerBytes(const QVariantList &registers)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(registers.size()) * 2);
    for (const QVariant &r : registers) {
        const auto v = static_cast<std::uint16_t>(r.toUInt());
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

// Registers 0x1234 and 0x5678 arrive as the bytes 34 12 78 56. Order 0 reads them as 0x56781234,
// order 2 as 0x12345678 and order 3, a full reversal, as 0x34127856.
std::uint64_t readNumber(const std::vector<std::uint8_t> &bytes, int byteOrder)
{
    const int n = static_cast<int>(bytes.size());
    const int mask = maskFor(byteOrder, n);
    std::uint64_t v = 0;
    for (int i = 0; i < n && i < 8; ++i)
        v |= std::uint64_t(bytes[std::size_t(i ^ mask)]) << (8 * i);
    return v;
}

// Undoes readNumber with the same mask, since XOR is its own inverse. A width other than 2, 4 or 8
// yields registers of 0, so n = 6 gives three zeros.
QVariantList writeNumber(std::uint64_t v, int n, int byteOrder)
{
    std::vector<std::uint8_t> bytes(std::size_t(qMax(n, 0)), 0);
    if (isWidth(n)) {
        const int mask = maskFor(byteOrder, n);
        for (int i = 0; i < n; ++i)
            bytes[std::size_t(i ^ mask)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    QVariantList registers;
    for (int k = 0; k + 1 < n; k += 2)
        registers << int(bytes[std::size_t(k)] | (bytes[std::size_t(k + 1)] << 8));
    return registers;
}

QString padded(std::uint64_t v, int base, int digits)
{
    return QString::number(qulonglong(v), base).rightJustified(digits, QLatin1Char('0'));
}

} // namespace

ValueEditDelegate::ValueEditDelegate(QObject *parent, QComboBox *typeBox, QComboBox *byteOrderBox,
                                     QComboBox *displayBox)
    : QItemDelegate(parent)
    , m_type(typeBox)
    , m_byteOrder(byteOrderBox)
    , m_display(displayBox)
{
}

int ValueEditDelegate::typePosition() const
{
    // A missing selector or one without a selection counts as the first position. The item order
    // in the box has to follow the Type enum.
    return m_type ? qMax(0, m_type->currentIndex()) : 0;
}

int ValueEditDelegate::byteOrderNumber() const
{
    // Taken from item data rather than the position, so these items may stand in any order.
    return m_byteOrder ? m_byteOrder->currentData(Qt::UserRole).toInt() : 0;
}

int ValueEditDelegate::displayPosition() const
{
    return m_display ? qMax(0, m_display->currentIndex()) : 0;
}

QString ValueEditDelegate::formatValue(const QVariant &value, int byteOrder, int type, int display, QString *pattern)
{
    QString ignored;
    QString &p = pattern ? *pattern : ignored;
    if (value.type() == QVariant::Bool) {
        p = QStringLiteral("[01]");
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    const std::vector<std::uint8_t> bytes = registerBytes(value.toList());
    const int n = static_cast<int>(bytes.size());
    // Other widths have no number: they show as zeros in hexadecimal and binary and as empty text
    // in decimal.
    const std::uint64_t raw = isWidth(n) ? readNumber(bytes, byteOrder) : 0;
    QString text;
    if (display == Hex) {
        text = padded(raw, 16, 2 * n);
        p = QStringLiteral("[0-9a-fA-F]{%1}").arg(text.size());
        return text;
    }
    if (display == Binary) {
        text = padded(raw, 2, 8 * n);
        p = QStringLiteral("[01]{%1}").arg(text.size());
        return text;
    }
    // A float of one register is shown as a 16-bit integer.
    if (type == Float && n != 2) {
        p = QStringLiteral("[0-9\\.,eE+-]+");
        if (n == 4) {
            const auto bits = static_cast<std::uint32_t>(raw);
            float f;
            // Copying the bits reinterprets them without breaking the aliasing rules: 0x3F800000
            // becomes 1.
            std::memcpy(&f, &bits, sizeof f);
            return QString::number(double(f), 'g', 6);
        }
        if (n == 8) {
            double d;
            std::memcpy(&d, &raw, sizeof d);
            return QString::number(d, 'g', 6);
        }
        return QString();
    }
    if (type == UInt) {
        p = QStringLiteral("[0-9]+");
        return isWidth(n) ? QString::number(qulonglong(raw)) : QString();
    }
    p = QStringLiteral("[-]?[0-9]+");
    switch (n) {
    // The cast to the value's own width restores the sign: 0xFFFF in one register is -1.
    case 2: return QString::number(static_cast<std::int16_t>(raw));
    case 4: return QString::number(static_cast<std::int32_t>(raw));
    case 8: return QString::number(qlonglong(static_cast<std::int64_t>(raw)));
    default: return QString();
    }
}

QVariant ValueEditDelegate::parseValue(const QString &text, const QVariant &oldValue, int byteOrder, int type,
                                       int display)
{
    if (oldValue.type() == QVariant::Bool)
        return text.toInt();
    // The old value supplies the register count, so an edit does not change how many registers are
    // written.
    const int n = 2 * oldValue.toList().size();
    const QString t = text.trimmed();
    bool ok = false;
    std::uint64_t raw = 0;
    if (display == Hex || display == Binary) {
        // Shown unsigned whatever the type, so read back the same way.
        raw = t.toULongLong(&ok, display == Hex ? 16 : 2);
    } else if (type == Float && n != 2) {
        QString decimal = t;
        decimal.replace(QLatin1Char(','), QLatin1Char('.'));
        if (n == 8) {
            const double d = decimal.toDouble(&ok);
            std::memcpy(&raw, &d, sizeof d);
        } else {
            const float f = decimal.toFloat(&ok);
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            raw = bits;
        }
    } else if (type == UInt) {
        raw = n == 8 ? t.toULongLong(&ok) : t.toUInt(&ok);
    } else {
        // Sign extension keeps the low bytes right for each width: -2 becomes 0xFFFE in one
        // register and 0xFFFFFFFE across two.
        raw = n == 8 ? static_cast<std::uint64_t>(t.toLongLong(&ok))
                     : static_cast<std::uint64_t>(static_cast<std::int64_t>(t.toInt(&ok)));
    }
    // Text that does not parse is stored as zeros; the old value is not kept.
    if (!ok)
        raw = 0;
    return writeNumber(raw, n, byteOrder);
}

QWidget *ValueEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return new QLineEdit(parent);
}

void ValueEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    QString pattern;
    edit->setText(formatValue(index.data(Qt::EditRole), byteOrderNumber(), typePosition(), displayPosition(), &pattern));
    // The editor is the validator's parent, so both are deleted together.
    if (!pattern.isEmpty())
        edit->setValidator(new QRegExpValidator(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp), edit));
}

void ValueEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    const QVariant value = parseValue(edit->text(), index.data(Qt::DisplayRole), byteOrderNumber(), typePosition(),
                                      displayPosition());
    model->setData(index, value, Qt::EditRole);
}

void ValueEditDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::EditRole);
    // ModbusTagsModel returns an invalid value when it has no registers; the cell is then drawn
    // without text.
    const QString text = value.isValid()
        ? formatValue(value, byteOrderNumber(), typePosition(), displayPosition())
        : QString();
    QStyleOptionViewItem opt = setOptions(index, option);
    painter->save();
    drawBackground(painter, opt, index);
    drawDisplay(painter, opt, opt.rect, text);
    drawFocus(painter, opt, opt.rect);
    painter->restore();
}
