// The standard library on the VM: its declarations, a script calling every
// routine and method compiled against them, the routines' edge cases through
// compiled scripts and the local clock read back through MkTime.

// First: it keeps Qt's emit keyword off CodeBlock's emit members.
#include "vm/CodeGenerator.h"

#include "FdCapture.h"
#include "ScriptLibrarySignatures.h"
#include "ScriptVm.h"
#include "ZoneGuard.h"
#include "vm/HostFunctionTable.h"
#include "vm/MessageClassSignatures.h"

#include "ast/CodeMessageList.h"
#include "parser/Parser.h"
#include "parser/Preprocessor.h"
#include "parser/Scanner.h"
#include "script/PascalWrapper.h"
#include "types/TypeDef.h"
#include "vm/HostFunctions.h"
#include "vm/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace {

// A script compiled against the library's declarations as the script
// dialog compiles it, loaded into a VM, both tables registered and linked.
// Its external variables live in hostValues, each set to a zero of the kind
// the host gives it.
class LibraryScript
{
public:
    explicit LibraryScript(const QString& text, const std::map<QByteArray, std::uint8_t>& externalKinds = {})
    {
        PascalWrapper wrapper;
        wrapper.addFunctionSignatures(ScriptLibrarySignatures(), QString());
        wrapper.addFunctionSignatures(messageClassSignatures(), QString());
        CodeGenerator* generator = wrapper.vmBackEnd();
        TypeRegistry* types = generator->registry();
        for (const QString& name : {QStringLiteral("TMessage"), QStringLiteral("TPackage")}) {
            // One field, as the configuration items have: a variable of a class without any takes no slot.
            TypeDef* type = types->internType(TypeDef(TypeDef::Void, name.toLower(), TypeDef::Structure), true);
            type->addField(QStringLiteral("id"), types->findType(QStringLiteral("int32")));
            types->nameType(type, name.toLower());
            types->declareClass(name, TypeRef(type), QString());
        }
        generator->declareExternalFunctions(wrapper.functionTree());

        CodeMessageList& messageList = wrapper.messages();
        PascalLike::Scanner scanner;
        scanner.setMessageList(&messageList);
        scanner.text = PascalLike::Preprocessor().preprocess(text, &messageList);
        scanner.reset();
        PascalLike::Parser parser(&scanner, &messageList);
        parser.parse();
        compiled = generator->compileProgram(parser.result);
        for (const AST::CodeMessage& message : messageList.messages()) {
            if (message.toString(true).startsWith(QLatin1String("Error")))
                errors << message.toString(true);
        }
        if (!compiled)
            return;

        static_cast<ExternalRegistry&>(vm) = *wrapper.externalRegistry();
        QTextStream stream(&linkErrors);
        vm.errorStream = &stream;
        registerStandardFunctions(&vm);
        registerMessageFunctions(&vm);
        vm.packExternals(hostValues);
        for (const StaticEntry& entry : vm.statics) {
            const auto kind = externalKinds.find(entry.name);
            if (kind == externalKinds.end() || entry.binding.values != &hostValues)
                continue;
            for (int i = entry.binding.first; i <= entry.binding.last; ++i) {
                hostValues[size_t(i)].kind = kind->second;
                hostValues[size_t(i)].storeInt32(0);
            }
        }
        linked = vm.linkExternals();
        vm.allocateStatics();
        vm.errorStream = nullptr;
        vm.runLimit = 1000000;
        stream.flush();
    }
    LibraryScript(const LibraryScript&) = delete;
    LibraryScript& operator=(const LibraryScript&) = delete;

    struct Run
    {
        QString out;
        QString err;
    };

    // Runs or continues the program with its output and error streams captured.
    Run run()
    {
        Run ran;
        QTextStream out(&ran.out);
        QTextStream err(&ran.err);
        vm.writeStream = &out;
        vm.errorStream = &err;
        vm.run();
        out.flush();
        err.flush();
        vm.writeStream = vm.errorStream = nullptr;
        return ran;
    }

    // Element index of the named external variable.
    ScriptVariant& external(const QByteArray& name, int index = 0)
    {
        for (const StaticEntry& entry : vm.statics) {
            if (entry.name == name && entry.binding.values == &hostValues && index < entry.binding.size())
                return hostValues[size_t(entry.binding.first + index)];
        }
        ADD_FAILURE() << "no external " << name.constData() << "[" << index << "]";
        static ScriptVariant none;
        return none;
    }

    // The instruction indexes of the calls of the named host routine.
    std::set<qint32> callsOf(const QByteArray& name) const
    {
        std::set<qint32> pcs;
        for (size_t i = 0; i < vm.instructions.size(); ++i) {
            const VmInstruction& instruction = vm.instructions[i];
            if (instruction.opcode != VmInstruction::CallX || instruction.operands.empty())
                continue;
            const int function = instruction.operands[0].toInt32();
            if (function >= 0 && size_t(function) < vm.functions.size() && vm.functions[size_t(function)].name == name)
                pcs.insert(qint32(i));
        }
        return pcs;
    }

    ScriptVm vm;
    bool compiled = false;
    bool linked = false;
    QStringList errors;
    QString linkErrors;
    std::vector<ScriptVariant> hostValues;
};

QString libraryFailures(const LibraryScript& script)
{
    return script.errors.join('\n') + script.linkErrors;
}

} // namespace

TEST(VmLibraryTest, FortyDeclarationsInTableOrder)
{
    const QStringList expected = {
        "Sin(a:real):real",
        "Cos(a:real):real",
        "Tan(a:real):real",
        "Sqr(a:real):real",
        "Sqrt(a:real):real",
        "Abs(a:real):real",
        "Pow(a:real;b:real):real",
        "Expt(a:real;b:real):real",
        "Xpy(a:real;b:real):real",
        "Asin(a:real):real",
        "Asn(a:real):real",
        "Acos(a:real):real",
        "Acs(a:real):real",
        "Atan(a:real):real",
        "Atn(a:real):real",
        "Atan2(a:real;b:real):real",
        "Ln(a:real):real",
        "Log(a:real):real",
        "Exp(a:real):real",
        "Div(a:real;b:real):real",
        "Mod(a:real;b:real):real",
        "Sub(a:real;b:real):real",
        "Neg(a:real):real",
        "Rol(in:uint64;n:uint64):uint64",
        "Ror(in:uint64;n:uint64):uint64",
        "Shl(in:uint64;n:uint64):uint64",
        "Shr(in:uint64;n:uint64):uint64",
        "Deg(a:real):real",
        "Rad(a:real):real",
        "Limit(mn:real;in:real;mx:real):boolean",
        "Trunc(a:real):real",
        "Sel(a:real;b:real;c:real):real",
        "Len(a:string):int",
        "Move(a:real):real",
        "Now():Int64",
        "NowDateGmt(var year:int;var month:int;var day:int;var hour:int;var minute:int;var sec:int;var ms:int)",
        "MkTime(year:int;month:int;day:int;hour:int;minute:int;sec:int;ms:int):Int64",
        "SecondsBetween(fromT:Int64;toT:int64):Double",
        "ReadInt(lower:word;high:word;be:boolean):integer",
        "ReadFloat(lower:word;high:word;be:boolean):float",
    };
    EXPECT_EQ(ScriptLibrarySignatures(), expected);
    // A new list each time: a caller's change stays its own.
    QStringList first = ScriptLibrarySignatures();
    first.clear();
    EXPECT_EQ(ScriptLibrarySignatures().size(), 40);
}

// Every routine and method once, each result kept in an external variable
// the host reads after the run.
TEST(VmLibraryTest, EveryRoutineAndMethodCompilesLinksAndRuns)
{
    ZoneGuard zone("UTC");
    const char* const text = R"(PROGRAM Library
VAR_EXTERNAL
    r : ARRAY[0..27] OF real; u : ARRAY[0..3] OF uint64; i : ARRAY[0..1] OF int;
    b : ARRAY[0..6] OF boolean; t : ARRAY[0..2] OF Int64; f : float; d : Double;
END_VAR
VAR y, mo, dd, h, mi, s, ms : int; n : int32; m : TMessage; p : TPackage; text : string; END_VAR
r[0] := Sin(0.5); r[1] := Cos(0.5); r[2] := Tan(0.5); r[3] := Sqr(1.5); r[4] := Sqrt(2.0); r[5] := Abs(-2.5);
r[6] := Pow(2.0, 0.5); r[7] := Expt(2.0, 10.0); r[8] := Xpy(3.0, 2.0);
r[9] := Asin(0.5); r[10] := Asn(0.25); r[11] := Acos(0.5); r[12] := Acs(0.25); r[13] := Atan(0.5); r[14] := Atn(2.0);
r[15] := Atan2(1.0, -1.0); r[16] := Ln(10.0); r[17] := Log(1000.0); r[18] := Exp(2.0);
r[19] := Div(1.0, 8.0); r[20] := Mod(17.0, 5.0); r[21] := Sub(1.0, 0.25); r[22] := Neg(3.0);
u[0] := Rol(3, 2); u[1] := Ror(16, 2); u[2] := Shl(5, 1); u[3] := Shr(5, 1);
r[23] := Deg(1.0); r[24] := Rad(90.0);
b[0] := Limit(0.0, 0.5, 1.0);
r[25] := Trunc(-7.9); r[26] := Sel(0.0, 2.0, 3.0);
text := 'four';
i[0] := Len(text);
r[27] := Move(6.25);
t[0] := Now();
y := -1; mo := -1; dd := -1; h := -1; mi := -1; s := -1; ms := -1;
NowDateGmt(y, mo, dd, h, mi, s, ms);
t[1] := MkTime(y, mo, dd, h, mi, s, ms);
t[2] := MkTime(1970, 1, 2, 0, 0, 1, 500);
d := SecondsBetween(1000000, 3500000);
i[1] := ReadInt(2, 1, FALSE);
f := ReadFloat(0, 16#4000, FALSE);
m.clear(); m.activate(5); m.deactivate(5); m.setState(5, TRUE); m.ack(5); m.setUser();
b[1] := p.send(n, 4); b[2] := p.sendIfChanged(); b[3] := p.isConnected(); b[4] := NOT p.isBusy(n);
b[5] := NOT p.isError(); b[6] := p.hasData() AND p.hasDataAck();
p.ack();
END_PROGRAM
)";
    const std::map<QByteArray, std::uint8_t> kinds{{"r", KindFloat64}, {"u", KindUInt64}, {"i", KindInt32},
                                                   {"b", KindBool},    {"t", KindInt64},  {"f", KindFloat32},
                                                   {"d", KindFloat64}};
    LibraryScript script(QString::fromLatin1(text), kinds);
    ASSERT_TRUE(script.compiled) << libraryFailures(script).toStdString();
    ASSERT_TRUE(script.linked) << libraryFailures(script).toStdString();

    // One entry per routine name the script calls, each bound.
    std::set<QByteArray> names;
    for (const FunctionEntry& entry : script.vm.functions) {
        names.insert(entry.name);
        EXPECT_TRUE(entry.bound && entry.function) << entry.name.constData();
    }
    for (const QString& declaration : ScriptLibrarySignatures()) {
        const QByteArray name = declaration.section(QLatin1Char('('), 0, 0).toLower().toLatin1();
        EXPECT_TRUE(names.count(name)) << name.constData();
    }
    for (const char* method : messageFunctionNames())
        EXPECT_TRUE(names.count(QByteArray(method).toLower())) << method;
    EXPECT_EQ(names.size(), 54u);
    EXPECT_FALSE(names.count("booltoint"));

    QByteArray printed;
    LibraryScript::Run ran;
    {
        FdCapture capture(stdout);
        ran = script.run();
        printed = capture.finish();
    }
    EXPECT_EQ(ran.err.toStdString(), "");
    EXPECT_EQ(script.vm.runState, 0);
    // The simulated message writes to the process's standard output, not the script's.
    EXPECT_EQ(printed, QByteArray("\nStandardLibrary ApiShim::TMessage_activate"));
    EXPECT_EQ(ran.out.toStdString(), "");

    const double pi = 3.141592653589793;
    const double reals[] = {std::sin(0.5),      std::cos(0.5),          std::tan(0.5),   2.25,
                            std::sqrt(2.0),     2.5,                    std::pow(2.0, 0.5), 1024.0,
                            9.0,                std::asin(0.5),         std::asin(0.25), std::acos(0.5),
                            std::acos(0.25),    std::atan(0.5),         std::atan(2.0),  std::atan2(1.0, -1.0),
                            std::log(10.0),     std::log10(1000.0),     std::exp(2.0),   0.125,
                            2.0,                0.75,                   -3.0,            1.0 * 180.0 / pi,
                            90.0 * pi / 180.0,  -7.0,                   2.0,             6.25};
    for (size_t k = 0; k < std::size(reals); ++k)
        EXPECT_EQ(script.external("r", int(k)).toDouble(), reals[k]) << "r[" << k << "]";
    const std::uint64_t unsigneds[] = {12, 4, 10, 2};
    for (size_t k = 0; k < std::size(unsigneds); ++k)
        EXPECT_EQ(script.external("u", int(k)).toUInt64(), unsigneds[k]) << "u[" << k << "]";
    EXPECT_EQ(script.external("i", 0).toInt32(), 4);
    EXPECT_EQ(script.external("i", 1).toInt32(), 0x10002);
    for (size_t k = 0; k < 7; ++k)
        EXPECT_TRUE(script.external("b", int(k)).toBool()) << "b[" << k << "]";
    EXPECT_EQ(script.external("t", 0).toInt64() % 1000, 0);
    // The clock's fields name a time no earlier than the Now before them.
    EXPECT_GE(script.external("t", 1).toInt64(), script.external("t", 0).toInt64());
    EXPECT_EQ(script.external("t", 2).toInt64(), (86400 + 1) * 1000000LL + 500000);
    EXPECT_EQ(script.external("f"), f32(2.0f));
    EXPECT_EQ(script.external("d"), f64(2.5));
}

namespace {

constexpr double kLibraryPi = 3.141592653589793;
constexpr double kLibraryInf = std::numeric_limits<double>::infinity();

struct LibraryType
{
    const char* name;
    std::uint8_t kind;
};

const LibraryType kLibraryReal{"real", KindFloat64};
const LibraryType kLibraryBoolean{"boolean", KindBool};
const LibraryType kLibraryUInt64{"uint64", KindUInt64};
const LibraryType kLibraryInt{"int", KindInt32};
const LibraryType kLibraryFloat{"float", KindFloat32};
const LibraryType kLibraryInt64{"Int64", KindInt64};

// Floats compare by bits, so -0.0 differs from 0.0, and NaN equals NaN.
bool sameLibraryValue(const ScriptVariant& got, const ScriptVariant& want)
{
    if (got.kind != want.kind)
        return false;
    if (want.kind != KindFloat32 && want.kind != KindFloat64)
        return got == want;
    const double a = got.toDouble();
    const double b = want.toDouble();
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

struct LibraryEdgeCase
{
    const char* expression;
    LibraryType type; // of the variable that takes the result
    ScriptVariant expected;
};

} // namespace

// The edge cases of the routines as a script meets them: literal arguments
// converted by the compiler, the result slot it reserves, and the store
// into a variable of the script's type.
TEST(VmLibraryTest, LibraryEdgeCasesThroughCompiledScripts)
{
    ZoneGuard zone("UTC");
    const std::uint64_t top = std::uint64_t(1) << 63;
    const LibraryEdgeCase cases[] = {
        {"Trunc(-2.7)", kLibraryReal, f64(-2.0)},
        {"Trunc(2.7)", kLibraryReal, f64(2.0)},
        {"Trunc(-2147483648.9)", kLibraryInt, i32(-2147483647 - 1)},
        {"Trunc(2147483647.9)", kLibraryInt, i32(2147483647)},
        {"Trunc(3000000000.0)", kLibraryInt, i32(-2147483647 - 1)},
        {"Trunc(Sqrt(-1.0))", kLibraryInt, i32(-2147483647 - 1)},
        {"Log(100.0)", kLibraryReal, f64(2.0)},
        {"Log(0.0)", kLibraryReal, f64(-kLibraryInf)},
        {"Ln(Exp(1.0))", kLibraryReal, f64(1.0)},
        {"Abs(Neg(0.0))", kLibraryReal, f64(0.0)},
        {"Neg(0.0)", kLibraryReal, f64(-0.0)},
        {"Abs(-2.5)", kLibraryReal, f64(2.5)},
        {"Sel(0.0, 5.0, 7.0)", kLibraryReal, f64(5.0)},
        {"Sel(Neg(0.0), 5.0, 7.0)", kLibraryReal, f64(5.0)},
        {"Sel(1.0, 5.0, 7.0)", kLibraryReal, f64(7.0)},
        {"Sel(Sqrt(-1.0), 5.0, 7.0)", kLibraryReal, f64(7.0)},
        {"Limit(1.0, 1.0, 1.0)", kLibraryBoolean, boolean(true)},
        {"Limit(2.0, 1.0, 3.0)", kLibraryBoolean, boolean(false)},
        {"Limit(Sqrt(-1.0), 1.0, 3.0)", kLibraryBoolean, boolean(false)},
        {"Limit(0.0, Sqrt(-1.0), 3.0)", kLibraryBoolean, boolean(false)},
        {"Limit(0.0, 1.0, Sqrt(-1.0))", kLibraryBoolean, boolean(false)},
        {"Shl(1, 3)", kLibraryUInt64, u64(8)},
        {"Shl(1, 63)", kLibraryUInt64, u64(top)},
        {"Shl(1, 64)", kLibraryUInt64, u64(0)},
        {"Shl(1, 200)", kLibraryUInt64, u64(0)},
        {"Shl(1, 259)", kLibraryUInt64, u64(8)},
        {"Shr(Shl(1, 63), 259)", kLibraryUInt64, u64(top >> 3)},
        {"Rol(Shl(1, 63), 1)", kLibraryUInt64, u64(0)},
        {"Rol(3, 258)", kLibraryUInt64, u64(12)},
        {"Ror(1, 1)", kLibraryUInt64, u64(0)},
        {"Mod(7.9, 3.2)", kLibraryReal, f64(1.0)},
        {"Mod(7.0, 0.0)", kLibraryReal, f64(0.0)},
        {"Div(1.0, 0.0)", kLibraryReal, f64(kLibraryInf)},
        {"Deg(pi)", kLibraryReal, f64(kLibraryPi * 180.0 / kLibraryPi)},
        {"Rad(45.0)", kLibraryReal, f64(45.0 * kLibraryPi / 180.0)},
        {"Len('abc')", kLibraryInt, i32(3)},
        {"Len('')", kLibraryInt, i32(0)},
        {"ReadInt(16#5678, 16#1234, FALSE)", kLibraryInt, i32(0x12345678)},
        {"ReadInt(16#5678, 16#1234, TRUE)", kLibraryInt, i32(0x34127856)},
        {"ReadInt(16#FFFF, 16#FFFF, FALSE)", kLibraryInt, i32(-1)},
        {"ReadInt(16#0080, 0, TRUE)", kLibraryInt, i32(0x8000)},
        {"ReadFloat(0, 16#3F80, FALSE)", kLibraryFloat, f32(1.0f)},
        {"ReadFloat(0, 16#803F, TRUE)", kLibraryFloat, f32(1.0f)},
        {"ReadFloat(0, 16#C000, FALSE)", kLibraryFloat, f32(-2.0f)},
        {"SecondsBetween(0, 1500000)", kLibraryReal, f64(1.5)},
        {"SecondsBetween(1500000, 0)", kLibraryReal, f64(-1.5)},
        {"MkTime(1970, 1, 1, 0, 0, 0, 0)", kLibraryInt64, i64(0)},
        {"MkTime(2024, 2, 29, 12, 30, 15, 250)", kLibraryInt64, i64(1709209815250000LL)},
        {"MkTime(2024, 13, 1, 0, 0, 0, 0)", kLibraryInt64, i64(0)},
    };
    for (const LibraryEdgeCase& c : cases) {
        SCOPED_TRACE(c.expression);
        const QString text = QStringLiteral("PROGRAM Edge\nVAR_EXTERNAL r : %1; END_VAR\nVAR pi : real; END_VAR\n"
                                            "pi := %2;\nr := %3;\nEND_PROGRAM\n")
                                 .arg(QLatin1String(c.type.name), QString::number(kLibraryPi, 'g', 17),
                                      QLatin1String(c.expression));
        LibraryScript script(text, {{"r", c.type.kind}});
        ASSERT_TRUE(script.compiled && script.linked) << libraryFailures(script).toStdString();
        const LibraryScript::Run ran = script.run();
        EXPECT_EQ(ran.err.toStdString(), "");
        const ScriptVariant& got = script.external("r");
        EXPECT_TRUE(sameLibraryValue(got, c.expected))
            << got.toText(true, false, ScriptVariant::MaxDepth) << " instead of "
            << c.expected.toText(true, false, ScriptVariant::MaxDepth);
    }
}

namespace {

// Runs script to each call of routine, lets patch change the values on the
// stack there (the last argument is on top), and runs on; the error text of
// the whole run.
QString libraryRunPatchingCalls(LibraryScript& script, const QByteArray& routine,
                         const std::function<void(ScriptVm&)>& patch)
{
    script.vm.breakpoints = script.callsOf(routine);
    script.vm.breakpointsEnabled = true;
    EXPECT_FALSE(script.vm.breakpoints.empty()) << routine.constData();
    QString errors;
    for (int stops = 0; stops < 10; ++stops) {
        errors += script.run().err;
        if (script.vm.runState != 1)
            return errors;
        if (script.vm.breakpoints.count(script.vm.pc))
            patch(script.vm);
    }
    ADD_FAILURE() << "the run did not end";
    return errors;
}

} // namespace

// Sel converts only the argument it selects: the one it leaves may be a
// value that no conversion reads (a pointer past its container here, which
// no compiled argument can be, so the test puts it on the stack at the call).
TEST(VmLibraryTest, SelLeavesItsUnusedArgumentUnread)
{
    struct Case
    {
        const char* selector;
        const char* error; // of the run; empty when none
        double result;
    };
    const Case cases[] = {
        {"0.0", "", 5.0},
        {"Neg(0.0)", "", 5.0},
        // The control: the selected argument is converted and fails.
        {"1.0", "] Runtime error:", 0.0},
    };
    std::vector<ScriptVariant> box(1);
    ScriptVariant dangling(KindPtr);
    dangling.value.ptr.values = &box;
    dangling.value.ptr.index = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        LibraryScript script(QStringLiteral("PROGRAM Select\nVAR_EXTERNAL r : real; END_VAR\nVAR x : real; END_VAR\n"
                                            "x := 7.0;\nr := Sel(%1, 5.0, x);\nEND_PROGRAM\n")
                                 .arg(QLatin1String(c.selector)),
                             {{"r", KindFloat64}});
        ASSERT_TRUE(script.compiled && script.linked) << libraryFailures(script).toStdString();
        const QString errors = libraryRunPatchingCalls(script, "sel", [&dangling](ScriptVm& vm) {
            vm.valueStack[size_t(vm.stackTop - 1)] = dangling;
        });
        if (*c.error) {
            EXPECT_TRUE(errors.contains(QLatin1String(c.error))) << errors.toStdString();
            continue;
        }
        EXPECT_EQ(errors.toStdString(), "");
        EXPECT_EQ(script.external("r"), f64(c.result));
    }
}

// Move of a pointer copies the value at the end of its chain, with its kind,
// into the result slot the call reserved: not the pointer, no conversion.
TEST(VmLibraryTest, MoveOfAPointerCopiesItsFinalTarget)
{
    LibraryScript script(QStringLiteral("PROGRAM MovePointer\nVAR_EXTERNAL t : string; END_VAR\nVAR x : real; END_VAR\n"
                                        "x := 1.0;\nt := Move(x);\nEND_PROGRAM\n"),
                         {{"t", KindString}});
    ASSERT_TRUE(script.compiled && script.linked) << libraryFailures(script).toStdString();
    const std::set<qint32> calls = script.callsOf("move");
    ASSERT_EQ(calls.size(), 1u);
    const qint32 call = *calls.begin();

    std::vector<ScriptVariant> chain(3);
    for (int i = 0; i < 2; ++i) {
        chain[size_t(i)].kind = KindPtr;
        chain[size_t(i)].value.ptr.values = &chain;
        chain[size_t(i)].value.ptr.index = i + 1;
    }
    chain[2].setText("abc", KindString);
    // Stops at the call and at the instruction after it.
    script.vm.breakpoints = {call, call + 1};
    script.vm.breakpointsEnabled = true;
    ASSERT_EQ(script.run().err.toStdString(), "");
    ASSERT_EQ(script.vm.pc, call);
    script.vm.valueStack[size_t(script.vm.stackTop - 1)] = chain[0];
    ASSERT_EQ(script.run().err.toStdString(), "");
    ASSERT_EQ(script.vm.pc, call + 1);
    const ScriptVariant& slot = script.vm.valueStack[size_t(script.vm.stackTop - 1)];
    EXPECT_EQ(slot, chain[2]);
    // A copy: the target changing afterwards leaves it alone.
    chain[2].setText("xyz", KindString);
    EXPECT_EQ(slot.toStdString(), "abc");
    EXPECT_EQ(script.run().err.toStdString(), "");
    EXPECT_EQ(script.vm.runState, 0);
    EXPECT_EQ(script.external("t").toStdString(), "abc");
}

// NowDateGmt fills its seven variables with the local clock, so MkTime
// (local time) reads them back as the instant between the Now calls around
// them; in a zone away from UTC, fields of the UTC clock would miss by hours.
TEST(VmLibraryTest, NowDateGmtReadsBackThroughMkTime)
{
    const char* const text = R"(PROGRAM Clock
VAR_EXTERNAL t : ARRAY[0..2] OF Int64; f : ARRAY[0..6] OF int; END_VAR
VAR y, mo, d, h, mi, s, ms : int; END_VAR
y := -1; mo := -1; d := -1; h := -1; mi := -1; s := -1; ms := -1;
t[0] := Now();
NowDateGmt(y, mo, d, h, mi, s, ms);
t[1] := Now();
t[2] := MkTime(y, mo, d, h, mi, s, ms);
f[0] := y; f[1] := mo; f[2] := d; f[3] := h; f[4] := mi; f[5] := s; f[6] := ms;
END_PROGRAM
)";
    for (const char* zoneName : {"UTC", "Europe/Moscow"}) {
        SCOPED_TRACE(zoneName);
        ZoneGuard zone(zoneName);
        LibraryScript script(QString::fromLatin1(text), {{"t", KindInt64}, {"f", KindInt32}});
        ASSERT_TRUE(script.compiled && script.linked) << libraryFailures(script).toStdString();
        ASSERT_EQ(script.run().err.toStdString(), "");
        const std::int64_t before = script.external("t", 0).toInt64();
        const std::int64_t after = script.external("t", 1).toInt64();
        const std::int64_t made = script.external("t", 2).toInt64();
        EXPECT_EQ(before % 1000, 0);
        EXPECT_EQ(after % 1000, 0);
        EXPECT_LE(before, made);
        EXPECT_LE(made, after);

        // The fields are the C library's local calendar of that instant.
        const std::time_t seconds = std::time_t(made / 1000000);
        std::tm local{};
        ASSERT_TRUE(localtime_r(&seconds, &local));
        const int expected[7] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                 local.tm_min,         local.tm_sec,     int(made / 1000 % 1000)};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(script.external("f", k), i32(expected[k])) << "field " << k;
    }
}

// The routine follows every reference before it writes any: one that
// cannot be followed leaves all seven variables as they were; a call with
// fewer references fills those it has.
TEST(VmLibraryTest, NowDateGmtWritesAllFieldsOrNone)
{
    LibraryScript script(QStringLiteral("PROGRAM Fields\nVAR y, mo, d, h, mi, s, ms : int; END_VAR\n"
                                        "NowDateGmt(y, mo, d, h, mi, s, ms);\nEND_PROGRAM\n"));
    ASSERT_TRUE(script.compiled && script.linked) << libraryFailures(script).toStdString();
    ASSERT_EQ(script.vm.functions.size(), 1u);
    const HostFunction& nowDateGmt = script.vm.functions[0].function;
    ASSERT_TRUE(nowDateGmt);

    std::vector<ScriptVariant> variables(7, i32(-1));
    std::vector<ScriptVariant> pointers(7, ScriptVariant(KindPtr));
    for (int k = 0; k < 7; ++k) {
        pointers[size_t(k)].value.ptr.values = &variables;
        pointers[size_t(k)].value.ptr.index = k;
    }
    pointers[6].value.ptr.index = 7; // past the end
    std::vector<ScriptVariant*> results;
    std::vector<ScriptVariant*> arguments;
    for (ScriptVariant& p : pointers)
        arguments.push_back(&p);
    EXPECT_THROW(nowDateGmt(results, arguments), std::domain_error);
    EXPECT_EQ(variables, std::vector<ScriptVariant>(7, i32(-1)));

    arguments.resize(2);
    nowDateGmt(results, arguments);
    EXPECT_GE(variables[0].toInt32(), 2020);
    EXPECT_GE(variables[1].toInt32(), 1);
    EXPECT_LE(variables[1].toInt32(), 12);
    EXPECT_EQ(variables[2], i32(-1));
}
