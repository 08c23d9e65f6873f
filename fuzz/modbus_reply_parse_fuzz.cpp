// The master emulator's answer path over arbitrary text. The first five bytes
// pick the function (8 codes), the interpretation, the byte-order number, the
// framing and the quantity (0..255); the rest is the answer edit's text, which
// goes through the hexadecimal decoder and the answer decoder. The rows must
// follow the quantity whatever the bytes were. The same settings also build a
// request, whose data fits the frame.

#include "ModbusEmulatorWidget.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5)
        return 0;
    static const int codes[] = {1, 2, 3, 4, 5, 6, 15, 16};
    ModbusEmulatorWidget::Reply reply;
    reply.functionCode = codes[data[0] & 7];
    reply.interpretation = (data[1] & 0x7F) % 3;
    reply.byteOrder = data[2] & 7;
    reply.rtu = data[1] & 0x80;
    reply.quantity = data[3];
    reply.startAddress = (data[4] << 8) | data[0];
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data + 5), int(size - 5));
    const auto rows = ModbusEmulatorWidget::decodeReply(reply, ModbusEmulatorWidget::fromHexText(text));

    const bool bits = reply.functionCode == 1 || reply.functionCode == 2 || reply.functionCode == 5
                      || reply.functionCode == 15;
    const int expected = bits || reply.interpretation == 0 ? reply.quantity : reply.quantity / 2;
    if (rows.size() != expected)
        __builtin_trap();

    ModbusEmulatorWidget::Request request;
    request.functionCode = reply.functionCode;
    request.interpretation = reply.interpretation;
    request.byteOrder = reply.byteOrder;
    request.rtu = reply.rtu;
    request.quantity = reply.quantity;
    request.startAddress = reply.startAddress;
    for (const auto &row : rows)
        request.values.append(row.second);
    const QByteArray frame = ModbusEmulatorWidget::buildRequest(request);
    if (frame.size() > 260)
        __builtin_trap();
    return 0;
}
