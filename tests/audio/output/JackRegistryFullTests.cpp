#include "support/ForkedCall.h"
#include "support/JackDummyServer.h"
#include "support/PrivateSharedMemory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using vantrel::test::JackServerRegistry;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int noPrivateSharedMemory = 77;

/** A jackd of this test's own name. It gets SIGTERM, by its pid, when the object goes, and from
    the kernel when the process that started it dies (setpriv), so it never outlives the test. */
struct Filler
{
    explicit Filler (std::string serverName) : name (std::move (serverName)) {}

    ~Filler()
    {
        process.terminate();
        process.waitUntilEnded();
    }

    bool start()
    {
        if (! process.start ("/usr/bin/setpriv", { "--pdeathsig", "TERM", "--", "/usr/bin/jackd", "-n", name, "--no-realtime",
                                                   "-d", "dummy", "-r", "48000", "-p", "512" }))
            return false;
        vantrel::platform::ChildProcess wait;
        if (! wait.start ("/usr/bin/jack_wait", { "-w", "-t", "60" }, { "JACK_DEFAULT_SERVER=" + name }))
            return false;
        std::string output;
        while (wait.readOutput (output, 60000)) {}
        wait.waitUntilEnded();
        return output.find ("available") != std::string::npos;
    }

    std::string name;
    vantrel::platform::ChildProcess process;
};

// The registry is the machine's: the test fills one of its own, in a /dev/shm that only its
// forked child and that child's servers see, and it vanishes with them.
TEST (JackDummyServer, AFullRegistryStopsTheStartNamingTheServersThatHoldIt)
{
    if (! vantrel::test::JackDummyServer::installed() || ! juce::File ("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "jackd or setpriv is not installed";

    const auto child = vantrel::platform::runInForkedChild ([] (std::string& output)
    {
        if (! vantrel::test::enterPrivateSharedMemory (output))
            return noPrivateSharedMemory;
        std::vector<std::unique_ptr<Filler>> fillers;
        for (int index = 0; index < JackServerRegistry::capacity; ++index)
        {
            fillers.push_back (std::make_unique<Filler> ("vantrel-filler-" + std::to_string (index)));
            if (! fillers.back()->start())
            {
                output = "the filling server " + fillers.back()->name + " did not start";
                return 2;
            }
        }
        // The last one dies as a crashed server does, and its entry stays.
        const auto crashed = fillers.back()->process.processId();
        fillers.back()->process.kill();
        fillers.back()->process.waitUntilEnded();
        for (const auto& filler : fillers)
            output += filler->name + " (pid " + std::to_string (filler == fillers.back() ? crashed : filler->process.processId())
                      + (filler == fillers.back() ? ", not running)" : ", running)") + "\n";

        vantrel::test::JackDummyServer server;
        if (server.start())
        {
            output = "a server started in a full registry";
            return 3;
        }
        output += "--\n" + server.lastError();
        return 0;
    });

    if (child.exited && child.exitCode == noPrivateSharedMemory)
        GTEST_SKIP() << "no /dev/shm of the test's own: " << child.output;
    ASSERT_TRUE (child.exited && child.exitCode == 0) << child.output;
    const auto split = child.output.find ("--\n");
    ASSERT_NE (split, std::string::npos) << child.output;
    const auto error = child.output.substr (split + 3);
    EXPECT_THAT (error, StartsWith ("JACK's registry of eight servers is full: held by "));
    EXPECT_THAT (error, EndsWith ("; a server of the same name clears its entry"));
    auto holders = juce::StringArray::fromLines (child.output.substr (0, split));
    holders.removeEmptyStrings();
    ASSERT_EQ (holders.size(), JackServerRegistry::capacity);
    for (const auto& holder : holders)
        EXPECT_THAT (error, HasSubstr (holder.toStdString()));
}
} // namespace
