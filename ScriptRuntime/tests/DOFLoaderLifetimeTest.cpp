/*
 * Checks what a DOFLoader sets up and leaves behind: the registered types, the VidavEzu it owns or
 * borrows, and the log context in the process-wide runtime state. That state outlives each loader,
 * so the tests look at it both during and after a loader's life.
 */
#include "DOFLoader.h"

#include "FdCapture.h"
#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"
#include "runtime/RuntimeProcess.h"
#include "runtime/TypeDescription.h"

#include "LogContext.h"

#include <gtest/gtest.h>

namespace {

TEST(DOFLoaderLifetimeTest, ConstructionResetsTypesAndOwnsItsVidavEzu)
{
    // Planted before construction, so that its absence afterwards proves the reset.
    _RegisteredTypes["LeftOver"] = std::make_shared<TypeDescription>();
    DOFLoader loader(0, nullptr);
    EXPECT_EQ(_RegisteredTypes.count("LeftOver"), 0u);
    EXPECT_EQ(_RegisteredTypes.count("ttag_int32"), 1u);
    ASSERT_NE(loader.ownVidavEzu, nullptr);
    EXPECT_EQ(loader.vidavEzu, loader.ownVidavEzu.get());
    EXPECT_EQ(loader.vidavEzu->coreLibrary, loader.coreLibrary);
    EXPECT_EQ(runtimeProcess().logContext, nullptr);
}

TEST(DOFLoaderLifetimeTest, GivenVidavEzuStaysTheCallers)
{
    VidavEzu mine;
    {
        DOFLoader loader(0, &mine);
        EXPECT_EQ(loader.ownVidavEzu, nullptr);
        EXPECT_EQ(loader.vidavEzu, &mine);
    }
    // The loader's library stays with the VidavEzu that holds it.
    EXPECT_NE(mine.coreLibrary, nullptr);
}

TEST(DOFLoaderLifetimeTest, DestructorClearsItsOwnLogContext)
{
    LogContext parent;
    void* seen = nullptr;
    {
        FdCapture capture(stdout);
        DOFLoader loader(&parent, 0, nullptr);
        // Kept for comparison only; the context it points to may be gone once the loader is.
        seen = runtimeProcess().logContext;
        EXPECT_EQ(seen, loader.logContext.get());
        EXPECT_EQ(loader.logContext->parent(), &parent);
    }
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(runtimeProcess().logContext, nullptr);

    // A context that is not the loader's stays.
    int other = 0;
    {
        DOFLoader loader(0, nullptr);
        runtimeProcess().logContext = &other;
    }
    EXPECT_EQ(runtimeProcess().logContext, &other);
    // The pointer refers to a local variable and must not outlast this test.
    runtimeProcess().logContext = nullptr;
}

} // namespace
