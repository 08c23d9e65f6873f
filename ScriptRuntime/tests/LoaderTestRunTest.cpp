#include "LoaderTestRun.h"
#include "TestRunFixture.h"

#include "FdCapture.h"

#include "native/CodeGeneratorLLVM.h"
#include "script/PascalWrapper.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using TestRun = TestRunFixture;

TEST_F(TestRun, CompiledScriptRunsAndIsReleased)
{
    const QString program = "PROGRAM main\nVAR\n    i : int32;\n    s : int64;\nEND_VAR\n"
                            "FOR i := 1 TO 10 DO\n    s := s + i * i;\nEND_FOR;\nEND_PROGRAM\n";
    ASSERT_TRUE(wrapper->compileSource(program, "calc")) << wrapper->buildError().toStdString();
    ASSERT_TRUE(wrapper->isBuilt());
    for (int run = 0; run < 2; ++run) {
        FdCapture capture(stdout);
        EXPECT_TRUE(wrapper->runTest(0));
        const QByteArray out = capture.finish();
        const QByteArray path = QFile::encodeName(dir.path()) + "/scripts/DOF/DOF_calc.ubjson";
        EXPECT_TRUE(out.startsWith("DOFLoader::Load " + path + "\npmain=")) << out.constData();
        EXPECT_TRUE(out.endsWith("DOFLoader::PrepareExecute DOFLoader::~DOFLoader()\n")) << out.constData();
    }
}

TEST_F(TestRun, NothingBuiltOrNoRunner)
{
    EXPECT_FALSE(wrapper->runTest(0));
    ScriptTestRun::install(nullptr);
    const QString program = "PROGRAM main\nEND_PROGRAM\n";
    ASSERT_TRUE(wrapper->compileSource(program, "empty"));
    EXPECT_FALSE(wrapper->runTest(0));
}

} // namespace
