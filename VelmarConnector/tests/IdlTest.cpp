// The IDL emitted from the type manifest: the golden file, and what the
// mingw-w64 tools make of it.
#include "ConnectorManifest.h"
#include "ModuleHarness.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

std::string slurp(const std::string& path)
{
    // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
    // cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool haveTool(const char* name)
{
    int status = 0;
    // The lookup is a shell builtin, so only the exit status tells whether the tool exists; its
    // output is thrown away.
    runCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

TEST(IdlTest, EmittedIdlEqualsTheGoldenFile)
{
    const std::string idl = vcom::emitIdl(VelmarConnector::typeLibraryInfo);
    const std::string golden = slurp(std::string(SCADA_TEST_DATA_DIR) + "/VelmarConnector.idl");
    // A deliberate change to the manifest or to the emitter needs the golden file updated with it.
    EXPECT_EQ(idl, golden);
}

TEST(IdlTest, MingwAcceptsTheIdlAndItsRecordLayout)
{
    if (!haveTool("i686-w64-mingw32-widl") || !haveTool("i686-w64-mingw32-gcc"))
        GTEST_SKIP() << "mingw-w64-tools or gcc-mingw-w64-i686 is not installed";
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(d + "/VelmarConnector.idl") << vcom::emitIdl(VelmarConnector::typeLibraryInfo);
    int status = 0;
    std::string out = runCommand("cd " + d + " && i686-w64-mingw32-widl -I " SCADA_TEST_DATA_DIR "/widl -h -o VelmarConnector.h VelmarConnector.idl 2>&1",
                                 &status);
    ASSERT_EQ(status, 0) << out;
    // The layout is checked while compiling, so the 32-bit Windows program never has to run. The
    // offsets leave no gaps after Value: 4 + 16 = 20 for Unique, 24 for Quality, 28 and 36 for the
    // two 8-byte times, and 44 in all.
    std::ofstream(d + "/layout.c") << "#include <stddef.h>\n"
                                      "#include \"VelmarConnector.h\"\n"
                                      "_Static_assert(sizeof(TComTagRefference2) == 44, \"size\");\n"
                                      "_Static_assert(offsetof(TComTagRefference2, Value) == 4, \"Value\");\n"
                                      "_Static_assert(offsetof(TComTagRefference2, Unique) == 20, \"Unique\");\n"
                                      "_Static_assert(offsetof(TComTagRefference2, Quality) == 24, \"Quality\");\n"
                                      "_Static_assert(offsetof(TComTagRefference2, WriteTime) == 28, \"WriteTime\");\n"
                                      "_Static_assert(offsetof(TComTagRefference2, DeviceTime) == 36, \"DeviceTime\");\n"
                                      "_Static_assert(sizeof(VARIANT) == 16, \"VARIANT\");\n"
                                      "int main(void) { return 0; }\n";
    out = runCommand("cd " + d + " && i686-w64-mingw32-gcc -c -Wall -Werror layout.c -o layout.o 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
}

} // namespace
