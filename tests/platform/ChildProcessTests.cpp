#include "platform/ChildProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

// A descriptor that the framework opened without O_CLOEXEC (its lock files, its pipes) stays
// with the parent: a jackd holding another child's pipe kept that pipe's reader from its end.
TEST (ChildProcess, TheChildGetsItsStandardDescriptorsAndNoOtherOfThisProcess)
{
    vantrel::testing::TempFolder scratch ("child");
    const auto lockFile = scratch / "held.lock";
    juce::InterProcessLock lock (lockFile.getFullPathName());
    ASSERT_TRUE (lock.enter (0));

    const auto errorFile = scratch / "stderr.txt";
    vantrel::platform::ChildProcess child;
    ASSERT_TRUE (child.start ("/bin/sh", { "-c", "ls -l /proc/$$/fd; echo said >&2" }, {},
                              errorFile.getFullPathName().toStdString()));
    std::string listing;
    while (child.readOutput (listing, 60000)) {}
    EXPECT_FALSE (child.waitUntilEnded());
    EXPECT_TRUE (child.hasEnded());

    EXPECT_NE (listing.find ("0 -> /dev/null"), std::string::npos) << listing;
    EXPECT_NE (listing.find ("2 -> " + errorFile.getFullPathName().toStdString()), std::string::npos) << listing;
    EXPECT_EQ (listing.find (lockFile.getFullPathName().toStdString()), std::string::npos) << listing;
    EXPECT_EQ (errorFile.loadFileAsString(), "said\n");
}
