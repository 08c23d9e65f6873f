// The C stand-in of the runtime entries (stub_runtime.c) on every processor:
// a C driver calls the entries as compiled scripts do and prints what they
// give; the text must be the runtime's print format on each of them.

#include "CrossToolchain.h"
#include "FolderFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds small C programs together with the runtime stub for each processor, runs them and
// compares their output with fixed text. The fixture looks up the processor, skips the test when
// its tools are not installed, and compiles into a temporary folder. Run without an argument, a
// driver prints results for normal use. Run with one, it makes a call that the stub must refuse,
// and the test expects a non-zero exit and a message on the error stream.
const char kDriver[] = R"C(
#include <stdint.h>
#include <stdio.h>
#include <string.h>

void writeln_internal(int32_t count, int newline, ...);
char* scanf_internal(int32_t count, ...);
char* mem_alloc(int32_t size);
void mem_realloc(uint8_t* block, int32_t size);
int32_t getstringsize(const char* text);
int mem_check_zero(const uint8_t* bytes, int64_t size);
int mem_cmp(const uint8_t* a, const uint8_t* b, int64_t size);
void mem_and(const uint8_t* a, const uint8_t* b, int64_t size, uint8_t* r);
void mem_xor(const uint8_t* a, const uint8_t* b, int64_t size, uint8_t* r);
void mem_not(const uint8_t* a, int64_t size, uint8_t* r);
int str_cmp(const char* a, const char* b);
int32_t booltoint(int value);
int64_t booltoint64(int value);
int inttobool64(int64_t value);
double stubrt_abs(double x);
double stubrt_log(double x);
double stubrt_trunc(double x);
double ln(double x);
double mod(double a, double b);
uint64_t rol(uint64_t a, uint64_t b);
uint64_t ror(uint64_t a, uint64_t b);
double sel(double a, double b, double c);

int main(int argc, char** argv)
{
    if (argc > 1) {
        char local[8];
        mem_realloc((uint8_t*)local, 4);
        return 0;
    }
    writeln_internal(2, 1, 0, 0, 8, 7u);
    writeln_internal(0, 1);
    writeln_internal(3, 1, 0, 1, 0, 0x100, 0, 3);
    writeln_internal(8, 1, 2, 0.1, 2, 1234567.0, 1, (double)0.1f, 2, 3.0, 2, -0.0, 2, 1e-5, 2, 100000.0,
                     2, 1e6);
    writeln_internal(6, 1, 3, -128, 4, 255, 5, -32768, 6, 65535, 7, (int32_t)-2147483647 - 1, 8, 4294967295u);
    writeln_internal(2, 1, 9, (int64_t)INT64_MIN, 10, (uint64_t)UINT64_MAX);
    writeln_internal(2, 0, 12, "ab", 12, (const char*)0);
    writeln_internal(1, 1, 12, "c");
    printf("%s|%s|%s|%s\n", scanf_internal(3, 0, 1, 7, -5, 12, "x"), scanf_internal(2, 16, (int64_t)100, 9, (int64_t)7),
           scanf_internal(3, 16, (int64_t)1000, 9, (int64_t)12, 9, (int64_t)12),
           scanf_internal(3, 16, (int64_t)10, 10, (uint64_t)5, 9, (int64_t)5));
    printf("%s|%s\n", scanf_internal(2, 2, 0.1, 2, 1234567.0), scanf_internal(1, 12, (const char*)0));

    char* block = mem_alloc(6);
    strcpy(block, "hello");
    mem_realloc((uint8_t*)block, 3);
    printf("%s %d ", block, getstringsize(block));
    mem_realloc((uint8_t*)block, 1000);
    memcpy(block, "longer text", 12);
    printf("%s %d\n", block, getstringsize(block));

    uint8_t zeros[4] = {0, 0, 0, 0}, some[4] = {0, 0, 1, 0}, r[4];
    printf("%d%d%d %d%d ", mem_check_zero(zeros, 4), mem_check_zero(some, 4), mem_check_zero(some, 0),
           mem_cmp(zeros, some, 4), mem_cmp(zeros, some, 2));
    mem_and(some, some, 4, r);
    printf("%d", r[2]);
    mem_xor(some, some, 4, r);
    printf("%d", r[2]);
    mem_not(zeros, 4, r);
    printf("%d ", r[3]);
    printf("%d%d%d %d %lld %d\n", str_cmp("abc", "abc"), str_cmp("abc", "abcd"), str_cmp("abc", "ABC"),
           booltoint(0x100), (long long)booltoint64(1), inttobool64((int64_t)1 << 40));
    printf("%g %g %g %g %g %llu %llu %g %g\n", stubrt_abs(-2.5), stubrt_log(1000.0), stubrt_trunc(-3.7), ln(1.0),
           mod(17.0, 5.0), (unsigned long long)rol(1, 63), (unsigned long long)ror(0x8000000000000000ull, 63),
           sel(0.0, 1.0, 2.0), sel(1.0, 1.0, 2.0));
    return 0;
}
)C";

// One string per printed line, in the driver's order. Doubles keep six significant digits, so
// 1234567.0 gives 1.23457e+06. A Bool of 0x100 prints as false, and a null string prints nothing.
// In the scanf_internal line, code 16 prints nothing itself but pads a later code 9 item with
// zeros: 100 then 7 gives 007, and 1000 then 12, 12 gives 0012 and 12, so the padding is used
// once. With 10, a code 10 item of 5 stays 5 and the code 9 item after it becomes 05, hence 505.
const char kExpected[] =
    "false7\n"
    "\n"
    "truefalsetrue\n"
    "0.11.23457e+060.13-01e-051000001e+06\n"
    "-128255-3276865535-21474836484294967295\n"
    "-922337203685477580818446744073709551615\n"
    "abc\n"
    "1-5x|007|001212|505\n"
    "0.11.23457e+06|\n"
    "hel 3 longer text 11\n"
    "010 01 10255 100 0 1 1\n"
    "2.5 3 -3 0 2 9223372036854775808 1 1 2\n";

// The parameter is the processor name that findCrossArch looks up, so each test below runs once
// per name.
class StubRuntimeTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        m_arch = findCrossArch(QString::fromStdString(GetParam()));
        // The pointer is dereferenced just below, so an unknown name has to stop here. A fatal
        // failure or a skip in SetUp also keeps the test body from running.
        ASSERT_NE(m_arch, nullptr);
        const QString missing = missingTools(*m_arch);
        if (!missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        ASSERT_TRUE(m_dir.isValid());
    }

    // source linked with the stub for the arch as the program name; empty
    // after a failure.
    QString buildDriver(const QString& name, const char* source)
    {
        const QString driver = m_dir.filePath(name + QStringLiteral(".c"));
        if (!writeTestFile(driver, source)) {
            // ASSERT_* macros return without a value and cannot be used in a function that returns
            // a QString, so failures are recorded with ADD_FAILURE and the caller checks for the
            // empty string.
            ADD_FAILURE() << "cannot write " << driver.toStdString();
            return QString();
        }
        const QString program = m_dir.filePath(name);
        // The driver and the stub are built in one step for the same processor, so the variable
        // argument calls follow that processor's own calling convention.
        const ProcessOutcome built = linkForArch(*m_arch, {driver, stubRuntimeSource()}, program);
        if (built.exitCode != 0) {
            ADD_FAILURE() << built.err.toStdString();
            return QString();
        }
        return program;
    }

    const CrossArch* m_arch = nullptr;
    // Deletes the sources and programs when the fixture is destroyed, so a program has to be run
    // within the test that built it.
    QTemporaryDir m_dir;
};

TEST_P(StubRuntimeTest, PrintsInTheRuntimeFormat)
{
    const CrossArch* arch = m_arch;
    const QString program = buildDriver(QStringLiteral("driver"), kDriver);
    // The cause was already recorded by buildDriver; this only stops the test from running a
    // program that does not exist.
    ASSERT_FALSE(program.isEmpty());

    const ProcessOutcome ran = runForArch(*arch, program);
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    // The lines from the memory calls also fix return values that are easy to get backwards:
    // mem_check_zero gives 1 when a non-zero byte is found and 0 for size 0, while mem_cmp and
    // str_cmp give 1 for equal. mem_realloc returns nothing and the driver keeps using its old
    // pointer after growing from 3 to 1000 bytes, so the block must stay at the same address.
    EXPECT_EQ(ran.out.toStdString(), std::string(kExpected));

    // A block mem_alloc did not give out: "Error in realloc" and no normal end.
    const ProcessOutcome bad = runForArch(*arch, program, {QStringLiteral("bad")});
    // The driver returns 0 if mem_realloc comes back from the local array, so a non-zero code
    // shows that the call ended the program.
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(bad.err.contains("Error in realloc")) << bad.err.toStdString();
}

// The retain and external tables: records by owner, function and name (by
// name for external memory), kept sizes, and the runtime's size errors.
const char kMemoryDriver[] = R"C(
#include <stdint.h>
#include <stdio.h>
#include <string.h>

int checkexistretainmemory(int64_t owner, const char* function, const char* name, int64_t size);
char* getretainmemory(int64_t owner, const char* function, const char* name, int64_t size);
int checkfirstcreateexternalmemory(const char* name, int64_t size);
char* getexternalmemory(const char* name, int64_t size);
void set_extinitializer(void);
void free_extinitializer(void);

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "retain") == 0) {
        getretainmemory(0, "Main", "n", 4);
        getretainmemory(0, "Main", "n", 2);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "extern") == 0) {
        getexternalmemory("level", 8);
        getexternalmemory("level", 16);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "extern-high") == 0) {
        getexternalmemory("level", 8);
        getexternalmemory("level", 4294967304LL);
        return 0;
    }
    printf("%d ", checkexistretainmemory(0, "Main", "n", 4));
    char* n = getretainmemory(0, "Main", "n", 4);
    printf("%d%d%d ", checkexistretainmemory(0, "Main", "n", 4), checkexistretainmemory(0, "Main", "n", 8),
           checkexistretainmemory(0, "Other", "n", 4));
    printf("%d%d ", n[0] == 0 && n[3] == 0, getretainmemory(0, "Main", "n", 4) == n);
    printf("%d%d ", getretainmemory(1, "Main", "n", 4) != n, getretainmemory(0, "Other", "n", 4) != n);
    /* Only the low 32 bits of the owner count. */
    printf("%d ", getretainmemory(((int64_t)1 << 32) | 1, "Main", "n", 4) == getretainmemory(1, "Main", "n", 4));
    /* One call per statement: the order of argument evaluation is open. */
    printf("%d", checkfirstcreateexternalmemory("level", 8));
    printf("%d", checkfirstcreateexternalmemory("level", 8));
    printf("%d ", checkfirstcreateexternalmemory("level", 16));
    char* level = getexternalmemory("level", 8);
    printf("%d%d%d\n", getexternalmemory("level", 8) == level, getexternalmemory("Level", 8) != level,
           getexternalmemory("n", 4) != n);
    set_extinitializer();
    free_extinitializer();
    return 0;
}
)C";

// Runs the driver once for the normal results and once per size error. Each run is a new process
// and starts with empty tables, so a size recorded in one run cannot affect the next.
TEST_P(StubRuntimeTest, RetainAndExternalTables)
{
    const CrossArch* arch = m_arch;
    const QString program = buildDriver(QStringLiteral("memory"), kMemoryDriver);
    ASSERT_FALSE(program.isEmpty());

    const ProcessOutcome ran = runForArch(*arch, program);
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    // In order: 1 before the record exists; 011 for the same size, another size and another
    // function; 11 for zeroed bytes and the same block again; 11 for separate blocks per owner and
    // function; 1 because the owner 2^32 + 1 is taken as 1. Then 100: the first check of "level"
    // registers it, and later checks give 0 even with size 16. Last 111: the same block again,
    // names that differ in case kept apart, and external "n" kept apart from the retained one.
    EXPECT_EQ(ran.out.toStdString(), "1 011 11 11 1 100 111\n");

    // Each argument selects a driver branch that asks for the same variable with two sizes. In the
    // last row 4294967304 is 2^32 + 8, whose low 32 bits equal the earlier size 8, so the change
    // is noticed only if sizes are compared in 64 bits.
    const struct
    {
        const char* argument;
        const char* error;
    } failures[] = {
        {"retain", "Throw generated. Retain variable size is changed VarName=n FunctionName=Main prevSize=4 new size=2"},
        {"extern", "Throw generated. Extern variable size is changed VarName=level prevSize=8 new size=16"},
        {"extern-high", "Throw generated. Extern variable size is changed VarName=level prevSize=8 new size=4294967304"},
    };
    for (const auto& failure : failures) {
        const ProcessOutcome bad = runForArch(*arch, program, {QString::fromLatin1(failure.argument)});
        // Each branch returns 0 after its second request, so a non-zero code means that this
        // request did not return.
        EXPECT_NE(bad.exitCode, 0) << failure.argument;
        // Searches for the message instead of comparing the whole stream, so other text around it
        // does not matter.
        EXPECT_TRUE(bad.err.contains(failure.error)) << bad.err.toStdString();
    }
}

// The processor name becomes the suffix of the test name. GoogleTest allows only letters, digits
// and underscores there, so a new name with a hyphen would need converting in the lambda.
INSTANTIATE_TEST_SUITE_P(Arches, StubRuntimeTest,
                         ::testing::Values(std::string("x86_64"), std::string("x86"), std::string("arm"),
                                           std::string("arm64")),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
