/*
 * Turns short text programs into VM instructions, runs them with text streams attached, and can
 * hand the same program to a reference interpreter for comparison. assemble builds each operand
 * through operandValue; runProgram puts the result into a VM and calls run, which collects output,
 * errors and trace in a Run. runOracle writes the VM's program as JSON with imageJson and starts
 * the interpreter in a child process. The JSON holds the entry and not the current pc, so a
 * comparison is between runs from the start.
 */
#pragma once

// Small hand-written VM programs for the tests: an assembler of one
// instruction a line ("PUSH int32:5 int32:1", "OP 99" for a raw opcode,
// 'string:'a b'' for texts), a run with the three streams captured, and the
// same program run by the reference interpreter (tests/peers/vm_reference.py).

#include "ChildProcess.h"
#include "FdCapture.h"
#include "QtPrinters.h"
#include "ScriptVm.h"
#include "vm/VmInstructionSet.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace VmTest {

// Makes a value from the two halves of an operand, so "int32" and "5" give an int32 of 5. Kind
// names are looked up through ScriptVariant::typeName, so a new kind up to KindUInt64 needs no
// change here. An unknown name fails the test but still returns a default value, and assembling
// goes on.
inline ScriptVariant operandValue(const QString& kind, const QString& text)
{
    ScriptVariant v;
    if (kind == QLatin1String("string")) {
        v.setText(text.toStdString(), KindString);
        return v;
    }
    for (int k = 0; k <= KindUInt64; ++k) {
        if (ScriptVariant::typeName(unsigned(k)) == kind.toStdString()) {
            // parseText is given only the text, so the kind and a defined value have to be in
            // place before it is called.
            v.kind = std::uint8_t(k);
            v.storeInt32(0);
            v.parseText(text.toStdString());
            return v;
        }
    }
    ADD_FAILURE() << "unknown operand kind " << kind.toStdString();
    return v;
}

inline std::vector<VmInstruction> assemble(const char* program)
{
    // Group 3 is the text between quotes and may hold blanks but no apostrophe. Without quotes the
    // operand ends at the next blank.
    static const QRegularExpression operand(QStringLiteral("(\\w+):('([^']*)'|\\S+)"));
    std::vector<VmInstruction> instructions;
    for (const QString& raw : QString::fromUtf8(program).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        VmInstruction instruction;
        const QString mnemonic = line.section(QLatin1Char(' '), 0, 0);
        QString rest = line.section(QLatin1Char(' '), 1);
        // Marks an opcode not found yet; no index in the mnemonic table can equal it.
        instruction.opcode = -1000;
        if (mnemonic == QLatin1String("OP")) {
            // For "OP 99 int32:1" the opcode becomes 99 and only "int32:1" is left for the operand
            // search.
            instruction.opcode = rest.section(QLatin1Char(' '), 0, 0).toInt();
            rest = rest.section(QLatin1Char(' '), 1);
        } else {
            for (size_t i = 0; i < vmMnemonics.size(); ++i) {
                // The index in the table is the opcode. Entries are trimmed before the comparison
                // because the program text carries no padding.
                if (QString::fromLatin1(vmMnemonics[i]).trimmed() == mnemonic)
                    instruction.opcode = qint32(i);
            }
        }
        // This check does not stop the assembling. The instruction is still added, so the ones
        // after it keep their indices.
        EXPECT_NE(instruction.opcode, -1000) << "unknown mnemonic: " << line.toStdString();
        auto it = operand.globalMatch(rest);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Tests whether the group took part and not whether it is empty: string:'' gives an
            // empty text, while int32:5 has no group 3 and falls back to group 2.
            const QString text = m.capturedStart(3) >= 0 ? m.captured(3) : m.captured(2);
            instruction.operands.push_back(VmOperand(operandValue(m.captured(1), text)));
        }
        instructions.push_back(std::move(instruction));
    }
    return instructions;
}

struct Run
{
    QString out;
    QString err;
    QString trace;
};

// Runs vm (prepared or paused) with the streams attached.
inline Run run(ScriptVm& vm, bool withOutput = true)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    QTextStream trace(&r.trace);
    vm.writeStream = withOutput ? &out : nullptr;
    vm.errorStream = &err;
    vm.traceStream = &trace;
    vm.run();
    out.flush();
    err.flush();
    trace.flush();
    // The three streams are locals of this call and the VM outlives them. Detaching leaves no
    // dangling pointers, and a paused VM can be run again with new streams.
    vm.writeStream = vm.errorStream = vm.traceStream = nullptr;
    return r;
}

// Replaces the instructions only. Entry, pc, statics and functions stay as the caller prepared
// them.
inline Run runProgram(const char* program, ScriptVm& vm)
{
    vm.instructions = assemble(program);
    return run(vm);
}

// The first line of a text.
inline QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

// Each value becomes a pair of kind and value, such as ["int32",5], so the interpreter need not
// guess the kind from the JSON number.
inline void appendJsonValue(QByteArray& json, const ScriptVariant& v)
{
    json += "[\"" + QByteArray::fromStdString(ScriptVariant::typeName(v.kind)) + "\",";
    if (v.kind == KindString) {
        json += '"' + QByteArray::fromStdString(v.toStdString()) + '"';
    } else if (v.kind == KindBool) {
        json += v.toBool() ? "true" : "false";
    } else if (v.kind == KindFloat32 || v.kind == KindFloat64) {
        // 17 significant digits are enough to get the same double back: 0.1 is written as
        // 0.10000000000000001.
        json += QByteArray::number(v.toDouble(), 'g', 17);
    } else {
        json += QByteArray::fromStdString(v.toText(false, false, ScriptVariant::MaxDepth));
    }
    json += ']';
}

inline QByteArray imageJson(const ScriptVm& vm)
{
    QByteArray json = "{\"entry\":" + QByteArray::number(vm.entryPc) + ",\"instructions\":[";
    for (size_t i = 0; i < vm.instructions.size(); ++i) {
        const VmInstruction& instruction = vm.instructions[i];
        json += (i ? ",{\"opcode\":" : "{\"opcode\":") + QByteArray::number(instruction.opcode) + ",\"operands\":[";
        for (size_t k = 0; k < instruction.operands.size(); ++k) {
            if (k)
                json += ',';
            appendJsonValue(json, instruction.operands[k].toVariant());
        }
        json += "]}";
    }
    json += "],\"statics\":[";
    for (size_t i = 0; i < vm.statics.size(); ++i) {
        const StaticEntry& entry = vm.statics[i];
        // The QByteArray in the middle makes this a joining of texts; two plain literals could not
        // be added.
        json += (i ? "," : "") + QByteArray("{\"name\":\"") + entry.name + "\",\"kind\":"
                + QByteArray::number(entry.kind) + ",\"size\":" + QByteArray::number(entry.expectedSize)
                + ",\"values\":[";
        for (size_t k = 0; k < entry.initialValues.size(); ++k) {
            if (k)
                json += ',';
            appendJsonValue(json, entry.initialValues[k]);
        }
        json += "]}";
    }
    json += "],\"functions\":[";
    for (size_t i = 0; i < vm.functions.size(); ++i)
        json += (i ? ",\"" : "\"") + vm.functions[i].name + '"';
    return json + "]}";
}

struct OracleRun
{
    // Stays -1 when the image could not be written and no process was started.
    int exitCode = -1;
    QString out;
    QString err; // the reference interpreter's own lines left out
};

inline OracleRun runOracle(const ScriptVm& vm, qint64 maxSteps)
{
    OracleRun result;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.json"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(imageJson(vm)) < 0)
        return result;
    // Closing writes out what is still buffered, so the child process finds the whole image.
    file.close();
    QStringList arguments = {QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/peers/vm_reference.py"), image,
                             QStringLiteral("--run-unlinked")};
    // A negative maxSteps leaves the option out, and the interpreter then uses its own default.
    if (maxSteps >= 0)
        arguments << QStringLiteral("--max-steps") << QString::number(maxSteps);
    const ProcessOutcome ran = runProcess(QStringLiteral(SCADA_PYTHON), arguments);
    result.exitCode = ran.exitCode;
    result.out = QString::fromUtf8(ran.out);
    // Empty lines are dropped and each kept line gets its line end back, so a text to compare with
    // this one must have no blank lines.
    for (const QString& line : QString::fromUtf8(ran.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("vm_reference:")))
            result.err += line + QLatin1Char('\n');
    }
    return result;
}

} // namespace VmTest
