#pragma once

// A module data model with its runtime table, and a scratch folder; the
// process-wide type table is empty before and after each test.

#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"
#include "runtime/TypeDescription.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class VidavEzuFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        _RegisteredTypes.clear();
        core = std::make_shared<CoreStandartLibrary>(nullptr, 0, nullptr);
        vz.setCoreLibrary(core);
    }
    void TearDown() override { _RegisteredTypes.clear(); }

    QTemporaryDir dir;
    std::shared_ptr<CoreStandartLibrary> core;
    VidavEzu vz;
};
