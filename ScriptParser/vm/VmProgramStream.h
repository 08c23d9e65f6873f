#pragma once

// The program byte stream of the script virtual machine, written from the
// program image itself, so the script object writes it as the VM does.

class BinaryStream;
class ExternalRegistry;

// The format version the stream starts with; a reader refuses any other.
constexpr unsigned VmProgramStreamVersion = 1;

// Appends the program (version, entry, instructions, statics, functions).
BinaryStream& writeProgramStream(BinaryStream& stream, const ExternalRegistry& program);
