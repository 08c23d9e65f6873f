/*
 * Turns a ScriptVm's program into a byte stream or hex text and back. Reading takes version, entry
 * position, instructions, statics and function names in that fixed order, and each count is
 * checked against the bytes left before a vector is sized by it. Everything is gathered in locals
 * and handed to the VM at the very end, so an exception on the way leaves the VM's old program in
 * place. The helpers report bad data by throwing std::domain_error, which the hex loader turns
 * into false.
 */
#include "ScriptVm.h"

#include "BinaryStream.h"
#include "MemoryStream.h"
#include "ScriptVariantStream.h"
#include "vm/VmProgramStream.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The reader accepts exactly this number, so a change of the layout needs a new
// VmProgramStreamVersion; otherwise older data would be read into the wrong fields.
constexpr unsigned StreamVersion = VmProgramStreamVersion;

// The least bytes one record can take, so that a count can be checked
// against what is left before anything is sized by it.
constexpr int MinInstructionBytes = 2; // opcode, operand count
constexpr int MinValueBytes = 1;       // kind
// 4 + 4 + 1 + 4 bytes: an entry without values and with an empty name still has the three numbers
// and the zero that ends its name.
constexpr int MinStaticBytes = 13;     // external, value count, name end, size
constexpr int MinFunctionBytes = 1;    // name end

[[noreturn]] void damaged()
{
    throw std::domain_error("program stream is damaged.");
}

// With 40 bytes left and records of at least 13, the highest count accepted is 40 / 13 = 3.
// readVmProgram makes sure that stream.stream is set before the first call.
unsigned readCount(BinaryStream& stream, int minRecordBytes)
{
    unsigned count = 0;
    stream.readUInt32(count);
    if (stream.readOverflow() || count > unsigned(stream.stream->bytesLeft() / minRecordBytes))
        damaged();
    return count;
}

void readValue(BinaryStream& stream, ScriptVariant& value)
{
    if (!readFromByteStream(value, stream) || stream.readOverflow())
        damaged();
}

// The closing zero is consumed but not returned, so an empty name takes one byte. The bytes left
// are tested before each read, so a name without its zero ends in damaged() instead of running
// past the data.
QByteArray readName(BinaryStream& stream)
{
    MemoryStream& memory = *stream.stream;
    QByteArray name;
    for (;;) {
        if (memory.bytesLeft() < 1)
            damaged();
        unsigned char c = 0;
        stream.readByte(c);
        if (c == 0)
            return name;
        name.append(char(c));
    }
}

} // namespace

BinaryStream& writeVmProgram(BinaryStream& stream, const ScriptVm& vm)
{
    return writeProgramStream(stream, vm);
}

BinaryStream& readVmProgram(BinaryStream& stream, ScriptVm& vm)
{
    if (!stream.stream)
        damaged();
    unsigned version = 0;
    stream.readUInt32(version);
    if (stream.readOverflow())
        damaged();
    if (version != StreamVersion)
        throw std::domain_error("format version differs.");

    unsigned entry = 0;
    stream.readUInt32(entry);
    if (stream.readOverflow())
        damaged();

    std::vector<VmInstruction> instructions(readCount(stream, MinInstructionBytes));
    for (VmInstruction& instruction : instructions) {
        signed char opcode = 0;
        unsigned char count = 0;
        stream.readInt8(opcode);
        stream.readByte(count);
        // The count is a single byte, so an instruction has at most 255 operands; it must still
        // fit what is left before the operands are resized.
        if (stream.readOverflow() || count > stream.stream->bytesLeft() / MinValueBytes)
            damaged();
        instruction.opcode = opcode;
        instruction.operands.resize(count);
        for (VmOperand& operand : instruction.operands) {
            ScriptVariant value;
            readValue(stream, value);
            operand = value;
        }
    }

    std::vector<StaticEntry> statics(readCount(stream, MinStaticBytes));
    for (StaticEntry& entry : statics) {
        unsigned external = 0;
        stream.readUInt32(external);
        // Read as unsigned and kept as signed: 0xFFFFFFFF becomes -1. The entry position and the
        // expected size are treated the same way.
        entry.kind = qint32(external);
        entry.initialValues.resize(readCount(stream, MinValueBytes));
        for (ScriptVariant& value : entry.initialValues)
            readValue(stream, value);
        // Names are lowercased on reading, so a "Foo" in the stream is "foo" in the VM; lookups
        // have to use the lowercase form.
        entry.name = readName(stream).toLower();
        unsigned size = 0;
        stream.readUInt32(size);
        if (stream.readOverflow())
            damaged();
        entry.expectedSize = qint32(size);
    }

    // Counted before the names, so that the line shows even for a damaged list.
    unsigned functionCount = 0;
    stream.readUInt32(functionCount);
    if (stream.readOverflow())
        damaged();
    std::printf("Function stream Size=%u\n", functionCount);
    std::fflush(stdout);
    // The same check as in readCount, written out because the line above has to be printed between
    // reading the count and rejecting it.
    if (functionCount > unsigned(stream.stream->bytesLeft() / MinFunctionBytes))
        damaged();
    std::vector<FunctionEntry> functions(functionCount);
    for (FunctionEntry& function : functions)
        function.name = readName(stream).toLower();

    // From here on the stream is no longer read. Swapping vectors does not throw, so the VM does
    // not end up with parts of two programs.
    vm.entryPc = qint32(entry);
    vm.instructions.swap(instructions);
    vm.statics.swap(statics);
    vm.functions.swap(functions);
    // A run paused in the old program cannot go on in this one.
    vm.runState = 0;
    return stream;
}

QString ScriptVm::programToHex() const
{
    // A VM without instructions gives a null string, even if it has statics or functions.
    if (instructions.empty())
        return QString();
    BinaryStream stream(nullptr, 7);
    writeVmProgram(stream, *this);
    for (const FunctionEntry& function : functions)
        std::printf("func: %s\n", function.name.constData());
    std::fflush(stdout);
    const MemoryStream& memory = *stream.stream;
    return QString::fromLatin1(QByteArray(memory.begin, memory.size()).toHex());
}

bool ScriptVm::loadProgramFromHex(const QString& hex)
{
    // Takes the lowercase digits that QByteArray::toHex produces; an uppercase digit gives -1 and
    // makes the whole load fail.
    auto digit = [](QChar c) -> int {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        return -1;
    };
    std::vector<char> bytes;
    bytes.reserve(size_t(hex.size() / 2));
    // All characters are checked before any is combined, as a -1 would otherwise spoil the byte it
    // is merged into.
    for (const QChar c : hex) {
        if (digit(c) < 0)
            return false;
    }
    // The first digit of a pair is the high half: "1f" gives 1 << 4 | 15 = 31.
    for (int i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(digit(hex[i]) << 4 | digit(hex[i + 1])));
    MemoryStream memory(&bytes);
    BinaryStream stream(&memory, 7);
    try {
        readVmProgram(stream, *this);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
