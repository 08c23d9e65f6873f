/*
 * Flattens a program image into one run of bytes. Each list goes out behind its element count, and
 * names end in a zero byte instead of carrying a length. Nothing marks the fields, so a reader
 * must take them in exactly the order they are written here.
 */
#include "vm/VmProgramStream.h"

#include "vm/ExternalRegistry.h"

#include "BinaryStream.h"
#include "ScriptVariantStream.h"

namespace {

// The name must not hold a zero byte itself, as the first zero ends it. An empty name takes one
// byte.
void writeZeroEndedName(BinaryStream& stream, const QByteArray& name)
{
    for (const char c : name)
        stream.writeByte(static_cast<unsigned char>(c));
    stream.writeByte(0);
}

} // namespace

BinaryStream& writeProgramStream(BinaryStream& stream, const ExternalRegistry& program)
{
    stream.writeUInt32(VmProgramStreamVersion);
    stream.writeUInt32(unsigned(program.entryPc));
    stream.writeUInt32(unsigned(program.instructions.size()));
    for (const VmInstruction& instruction : program.instructions) {
        stream.writeByte(static_cast<unsigned char>(instruction.opcode & 0xff));
        stream.writeByte(static_cast<unsigned char>(instruction.operands.size() & 0xff));
        for (const VmOperand& operand : instruction.operands)
            writeToByteStream(operand.toVariant(), stream);
    }
    stream.writeUInt32(unsigned(program.statics.size()));
    for (const StaticEntry& entry : program.statics) {
        stream.writeUInt32(unsigned(entry.kind));
        stream.writeUInt32(unsigned(entry.initialValues.size()));
        for (const ScriptVariant& value : entry.initialValues)
            writeToByteStream(value, stream);
        // The name follows the values, whose count was written ahead of them, so its start needs
        // no marker.
        writeZeroEndedName(stream, entry.name);
        stream.writeUInt32(unsigned(entry.expectedSize));
    }
    stream.writeUInt32(unsigned(program.functions.size()));
    for (const FunctionEntry& entry : program.functions)
        writeZeroEndedName(stream, entry.name);
    return stream;
}
