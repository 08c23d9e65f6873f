#pragma once

// A script object that builds for x86_64 through the LLVM back end into a
// scratch project, with the loader's test run installed.

#include "LoaderTestRun.h"

#include "native/CodeGeneratorLLVM.h"
#include "script/PascalWrapper.h"

#include "ExtQVariant.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

class TestRunFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoaderTestRun::install();
        wrapper = std::make_unique<PascalWrapper>([this] { return dir.path(); }, &llvmBackEnd);
        ExtQVariant params;
        params["extraParams"]["arch"] = ExtQVariant("x86_64");
        wrapper->setTargetParams(params);
    }
    void TearDown() override { ScriptTestRun::install(nullptr); }

    static std::unique_ptr<NativeBackEnd> llvmBackEnd(CodeMessageList* messages, ExternalRegistry* registry)
    {
        return std::make_unique<CodeGeneratorLLVM>(messages, registry);
    }

    QTemporaryDir dir;
    std::unique_ptr<PascalWrapper> wrapper;
};
