#pragma once

#include "FolderFiles.h"

#include <gtest/gtest.h>

// Copies a test folder, failing the test with the file that did not copy.
inline void copyFolder(const QString& from, const QString& to)
{
    QString failed;
    ASSERT_TRUE(copyTestFolder(from, to, &failed)) << failed.toStdString();
}
