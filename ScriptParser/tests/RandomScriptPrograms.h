#pragma once

// Random well-typed ST programs for the agreement tests: integers of every
// width, floats, truth values, texts, arrays, records, loops, calls and
// divisions, some by zero. A batch holds several procedures, each printing
// its words, and a main body calling them in turn.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace RandomScriptPrograms {

struct IntType
{
    const char* name;
    int bits;
    bool isSigned;
};

const IntType kInts[] = {{"int8", 8, true},   {"uint8", 8, false},  {"int16", 16, true}, {"uint16", 16, false},
                         {"int32", 32, true}, {"uint32", 32, false}, {"int64", 64, true}, {"uint64", 64, false}};

class Generator
{
public:
    explicit Generator(unsigned long long seed) : random(seed) {}

    // One batch: count procedures and the main body calling them; the last
    // one divides by zero when zeroLast is set.
    std::string batch(int first, int count, bool zeroLast)
    {
        std::string text = "TYPE Pair : RECORD a : int32; b : int32; END_RECORD END_TYPE\n";
        std::string main = "PROGRAM Batch\n";
        for (int k = 0; k < count; ++k) {
            const int id = first + k;
            text += program(id, zeroLast && k == count - 1);
            main += "Case" + std::to_string(id) + "();\n";
        }
        return text + main + "END_PROGRAM\n";
    }

private:
    int pick(int n) { return int(random() % unsigned(n)); }

    std::string literal(const IntType& t)
    {
        // Edges and small values, in the type's range.
        const int choice = pick(6);
        if (t.isSigned) {
            const long long min = t.bits == 64 ? (-9223372036854775807LL - 1) : -(1LL << (t.bits - 1));
            const long long max = t.bits == 64 ? 9223372036854775807LL : (1LL << (t.bits - 1)) - 1;
            switch (choice) {
            case 0: return t.bits == 64 ? "-9223372036854775807 - 1" : std::to_string(min);
            case 1: return std::to_string(max);
            case 2: return "-1";
            default: return std::to_string((long long)(random() % 2001) - 1000);
            }
        }
        switch (choice) {
        case 0: return "0";
        case 1:
            // The largest uint64 has no literal: the largest int64 instead.
            return t.bits == 64 ? "9223372036854775807" : std::to_string((1ULL << t.bits) - 1);
        default: return std::to_string(random() % 1000);
        }
    }

    std::string program(int id, bool zeroDivisor)
    {
        const IntType& t = kInts[pick(8)];
        const IntType& u = kInts[pick(8)];
        const std::string T = t.name;
        const std::string U = u.name;
        const std::string n = std::to_string(id);
        const char* ops[] = {"+", "-", "*", "div", "mod"};
        const char* arith[] = {"+", "-", "*"};
        const char* cmps[] = {"<", ">", "<=", ">=", "=", "<>"};
        const char* op = ops[pick(5)];
        std::string f = "FUNCTION F" + n + " : " + T + "\nVAR_INPUT\n    x : " + T + ";\n    y : " + U +
                        ";\nEND_VAR\n";
        const bool divides = std::string(op) == "div" || std::string(op) == "mod";
        if (divides)
            f += "IF y = 0 THEN\n    y := 1;\nEND_IF;\n";
        f += "F" + n + " := x " + op + " y;\nEND_FUNCTION\n";

        std::string p = "FUNCTION_BLOCK Case" + n + "\nVAR\n    a : " + T + ";\n    b : " + U + ";\n    c : " + T +
                        ";\n    d : " + U + ";\n    e : " + T + ";\n    m : " + T + ";\n    w : int64;\n"
                        "    v : ARRAY[0..3] OF " + T + ";\n    i : int32;\n    q : bool;\n    s : string;\n"
                        "    x : float64;\n    y : float32;\n    r : Pair;\nEND_VAR\n";
        p += "a := " + literal(t) + ";\nb := " + literal(u) + ";\nd := " + literal(u) + ";\n";
        if (!zeroDivisor)
            p += "IF d = 0 THEN\n    d := 1;\nEND_IF;\n";
        else
            p += "d := 0;\n";
        // Mixed types and literals meet in their common type; the result
        // is stored, so only the stored bits are compared.
        p += std::string("c := a ") + arith[pick(3)] + " b;\n";
        // Divided before the line is written: the VM writes a line's values
        // one by one, the native code all at once, so an error inside a
        // WRITELN ends the two runs after different output.
        p += "e := a div d;\nm := a mod d;\n";
        p += "WRITELN('c" + n + " ', c, ' ', e, ' ', m, ' ', F" + n + "(a, b));\n";
        p += "w := a " + std::string(arith[pick(3)]) + " " + std::to_string(pick(300) - 150) + ";\n";
        p += "WRITELN('w" + n + " ', w, ' ', b " + arith[pick(3)] + " " + std::to_string(pick(300)) + ", ' ', a " +
             cmps[pick(6)] + " b, ' ', b " + cmps[pick(6)] + " " + std::to_string(pick(300) - 150) + ");\n";
        p += "FOR i := 0 TO 3 DO\n    v[i] := c;\n    c := c " + std::string(arith[pick(3)]) + " b;\nEND_FOR;\n";
        p += "WRITELN('v" + n + " ', v[0], ' ', v[1], ' ', v[2], ' ', v[3], ' ', i);\n";
        p += std::string("q := a ") + cmps[pick(6)] + " b;\n";
        p += "s := 'q' + q + ' ' + i + ' ' + a;\n";
        p += "WRITELN('q" + n + " ', q, ' ', s, ' ', q AND (b " + cmps[pick(6)] + " c), ' ', (a <> 0) && q);\n";
        p += "x := " + std::to_string(pick(200) - 100) + ".0;\ny := " + std::to_string(pick(50)) + ".5;\n";
        p += "x := x * 2.0 + 0.25;\ny := y - 1.0;\n";
        p += "WRITELN('x" + n + " ', x, ' ', y, ' ', x < y, ' ', x + y, ' ', y * 2.0, ' ', i + x);\n";
        p += "i := 0;\nWHILE i < " + std::to_string(pick(5) + 1) + " DO\n    a := a + " + std::to_string(pick(9) + 1) +
             ";\n    i := i + 1;\nEND_WHILE;\n";
        p += "WRITELN('m" + n + " ', MAX(a, b), ' ', MIN(a, b), ' ', a shl " + std::to_string(pick(8)) + ", ' ', b shr " +
             std::to_string(pick(8)) + ");\n";
        p += "r.a := " + std::to_string(pick(1000)) + ";\nr.b := r.a * 3 - i;\n";
        p += "WRITELN('r" + n + " ', r.a, ' ', r.b, ' ', MAX(r.a, r.b), ' ', MIN(r.a, i));\n";
        p += "END_FUNCTION_BLOCK\n";
        return f + p;
    }

    std::mt19937_64 random;
};

// Writes programs generated from seed into folder, twelve to a script,
// every other script ending in a division by zero, and hands each script
// to compare; a non-empty answer fails the test with the batch's text.
// Stops after five failing batches. Gives the number of batches compared.
inline int compareBatches(unsigned long long seed, int programs, const QString& folder,
                          const std::function<std::string(const QString& script)>& compare)
{
    const int perBatch = 12;
    Generator generator(seed);
    int failures = 0;
    int batches = 0;
    for (int first = 0; first < programs && failures < 5; first += perBatch) {
        const int count = std::min(perBatch, programs - first);
        const bool zeroLast = (first / perBatch) % 2 == 1;
        const QString script = folder + QStringLiteral("/batch%1.st").arg(first);
        const std::string text = generator.batch(first, count, zeroLast);
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            ADD_FAILURE() << "cannot write " << script.toStdString();
            return batches;
        }
        file.close();
        const std::string difference = compare(script);
        ++batches;
        if (!difference.empty()) {
            ++failures;
            ADD_FAILURE() << "programs " << first << " to " << first + count - 1 << " (seed " << seed << "):\n"
                          << difference << "--- batch\n"
                          << text;
        }
    }
    return batches;
}

} // namespace RandomScriptPrograms
