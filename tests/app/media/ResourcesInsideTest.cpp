// The window resources travel inside the program as Qt resources.
#include <QFile>
#include <gtest/gtest.h>

#include <string>

#include "framework/runtime/files/Streams.h"
#include "tests/common/TestPaths.h"

TEST(ResourcesInside, MainTransitionListIsCompiledIn)
{
    // The ":/" path reads the copy built into the program, so a list edited on disk without
    // rebuilding the resources fails here; the two must match byte for byte.
    QFile inside(":/resources/main-transitions.txt");
    ASSERT_TRUE(inside.open(QIODevice::ReadOnly));
    Streams::TFileStream source((TestPaths::SourceDir() / "app/resources/main-transitions.txt").string(),
                                Streams::fmOpenRead | Streams::fmShareDenyNone);
    EXPECT_EQ(inside.readAll().toStdString(), source.ReadAll());
}
