/*
 * Checks that the module's translation file loads from the built-in resources, even when they are
 * registered twice.
 */
#include "VelmarCommunicationResources.h"

#include <gtest/gtest.h>

#include <QTranslator>

TEST(VelmarCommunicationResources, TranslationModuleLoadsAfterRegistration)
{
    registerVelmarCommunicationResources();
    registerVelmarCommunicationResources();
    QTranslator translator;
    EXPECT_TRUE(translator.load(QStringLiteral(":/VelmarCommunication/VelmarCommunication.qm")));
}
