// The adapter's media registry on its own: what a start may play at a rate, the loads it asks
// for and adopts, and the cache trim that never takes the PCM a voice still reads.
#include "AdapterTestSupport.h"
#include "audio/output/MediaRegistry.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace
{
using namespace vantrel;
using Readiness = MediaRegistry::Start::Readiness;

/** Constant PCM of 0.1 s at the requested rate; the key "broken" fails with a read error. */
MediaLoader::LoadFunction mediaOrFailure (std::atomic<int>& loads)
{
    // The lambda keeps a reference to the caller's counter and counts every load, failed or not. A
    // test can therefore wait until the loader has finished a request without adopting its result.
    return [&loads] (const MediaLoadRequest& request, CancelFlag cancel) {
        std::shared_ptr<LoadedMedia> media;
        // The failing key gets a LoadedMedia that carries only the error text. prepareStart
        // reports it as loadFailed and passes the text on as loadError.
        if (request.key == "broken")
        {
            media = std::make_shared<LoadedMedia>();
            media->error = "read error";
        }
        else
            media = test::constantMedia (0.1, 0.5f) (request, cancel);
        // The count goes up only once the media is built. A count of one therefore means the
        // loader has its result ready, even though the registry has not adopted it.
        ++loads;
        return media;
    };
}

// Each case builds its own rig, so registrations, loads and cache state don't carry over from one
// case to the next.
struct RegistryRig
{
    // Declared before the registry. Members are built in order and destroyed in reverse, so the
    // counter the loader writes to outlives the registry.
    std::atomic<int> loads { 0 };
    MediaRegistry registry { mediaOrFailure (loads) };
    vantrel::testing::TempFolder folder { "media-registry" };

    // Writes the file anew on each call. Content of another length changes the size in the file's
    // signature, which is how a case makes a registered file count as changed.
    juce::File fileFor (const std::string& key, const char* content = "stand-in")
    {
        const auto file = folder / juce::String (key);
        file.replaceWithText (content);
        return file;
    }

    void add (const std::string& key, float gainDb = 0.0f, const EqSettings& eq = {})
    {
        const auto file = fileFor (key);
        // The signature read here is the one that later starts compare the file against.
        registry.registerMedia (key, file.getFullPathName(), readFileSignature (file), gainDb, {}, eq, 48000.0);
    }

    /** Adopts the loader's results until `key` holds media. */
    bool adopted (const std::string& key)
    {
        // Results reach the registry only through adoptLoadResults, so each poll adopts before it
        // looks. loadedMedia stays null until then.
        return test::waitUntil ([&] {
            registry.adoptLoadResults();
            return registry.loadedMedia (key) != nullptr;
        });
    }
};

TEST (MediaRegistry, AStartPlaysOnlyRegisteredMediaPreparedAtTheRateFromTheFileAsRegistered)
{
    struct Case
    {
        const char* name;
        std::function<MediaRegistry::Start (RegistryRig&)> run;
        Readiness expected;
    };
    EqSettings eq;
    eq.enabled = true;
    // Band 3 is set so that the ready case can check that the start hands back the EQ registered
    // with the key, not a default one.
    eq.bands[3] = { true, 0, 1000.0, -6.0, 1.0 };

    const Case cases[] = {
        { "never registered", [] (RegistryRig& r) { return r.registry.prepareStart ("row", 48000.0); }, Readiness::notRegistered },
        { "registered, nothing adopted yet", [] (RegistryRig& r) {
              r.add ("row");
              return r.registry.prepareStart ("row", 48000.0);
          }, Readiness::preparing },
        { "the load failed", [] (RegistryRig& r) {
              r.add ("broken");
              // The test relies on this first prepareStart to start the load that adopted then
              // waits for. Only the second call sees the adopted failure.
              r.registry.prepareStart ("broken", 48000.0);
              EXPECT_TRUE (r.adopted ("broken"));
              return r.registry.prepareStart ("broken", 48000.0);
          }, Readiness::loadFailed },
        { "the file changed after its load", [] (RegistryRig& r) {
              r.add ("row");
              r.registry.prepareStart ("row", 48000.0);
              EXPECT_TRUE (r.adopted ("row"));
              // The file is rewritten with longer content after its load, so its signature no
              // longer matches the one registered.
              r.fileFor ("row", "a longer stand-in");
              return r.registry.prepareStart ("row", 48000.0);
          }, Readiness::fileChanged },
        { "prepared at another rate", [] (RegistryRig& r) {
              r.add ("row");
              r.registry.requestPrepare ("row", true, 48000.0);
              EXPECT_TRUE (r.adopted ("row"));
              // The media was prepared at 48000 but is asked for at 44100. Media at another rate
              // doesn't serve the start, which stays preparing.
              return r.registry.prepareStart ("row", 44100.0);
          }, Readiness::preparing },
        { "prepared at the rate", [eq] (RegistryRig& r) {
              r.add ("row", -7.5f, eq);
              r.registry.requestPrepare ("row", false, 48000.0);
              EXPECT_TRUE (r.adopted ("row"));
              return r.registry.prepareStart ("row", 48000.0);
          }, Readiness::ready },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RegistryRig rig;
        const auto start = c.run (rig);
        EXPECT_EQ (start.readiness, c.expected);
        // In each case here, the start carries media exactly when it is ready.
        EXPECT_EQ (start.media != nullptr, c.expected == Readiness::ready);
        if (c.expected == Readiness::loadFailed)
        {
            EXPECT_EQ (start.loadError, "read error");
        }
        if (c.expected == Readiness::ready)
        {
            // constantMedia builds its PCM at the requested rate, so this shows the media was
            // prepared at 48000.
            EXPECT_EQ (start.media->pcm->sampleRate, 48000.0);
            EXPECT_EQ (start.gainDb, -7.5f);
            EXPECT_TRUE (start.eq == eq);
        }
    }
}

TEST (MediaRegistry, ALoadOfAFileRegisteredOverBeforeItsResultWasTakenIsDropped)
{
    RegistryRig rig;
    rig.add ("row");
    rig.registry.requestPrepare ("row", true, 48000.0);
    // Waits for the loader to finish without adopting, so its result is still pending when the key
    // is registered over.
    ASSERT_TRUE (test::waitUntil ([&] { return rig.loads.load() == 1; }));

    const auto other = rig.fileFor ("row-other", "another stand-in");
    // Same key, another file: the pending result belongs to the earlier registration.
    rig.registry.registerMedia ("row", other.getFullPathName(), readFileSignature (other), 0.0f, {}, {}, 48000.0);
    rig.registry.adoptLoadResults();
    EXPECT_EQ (rig.registry.loadedMedia ("row"), nullptr);
    // The stale result was dropped, not adopted. This start asks for a load of the new file, which
    // the next wait then adopts.
    EXPECT_EQ (rig.registry.prepareStart ("row", 48000.0).readiness, Readiness::preparing);
    EXPECT_TRUE (rig.adopted ("row"));
    EXPECT_EQ (rig.registry.prepareStart ("row", 48000.0).readiness, Readiness::ready);
}

// Three media of one size, used oldest to newest, with room for one: the trim drops the least
// recently used PCM that neither a voice reads nor a start waits for, until the rest fits.
TEST (MediaRegistry, TheTrimKeepsWhatVoicesReadAndWhatAStartWaitsForAndDropsTheRestOldestFirst)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> read, held;   // by a voice; for a start
        std::vector<std::string> kept;
        std::vector<std::string> keptOnceNothingIsHeld;
    };
    const Case cases[] = {
        { "nothing read or held", {}, {}, { "newest" }, { "newest" } },
        { "a voice reads the oldest", { "oldest" }, {}, { "oldest" }, { "oldest" } },
        { "the oldest held for a start", {}, { "oldest" }, { "oldest" }, { "oldest" } },
        { "two voices read, the newest held", { "oldest", "middle" }, { "newest" }, { "oldest", "middle", "newest" },
          { "oldest", "middle" } },
        { "a voice reads one, two held", { "middle" }, { "newest", "oldest" }, { "oldest", "middle", "newest" },
          { "middle" } },
    };
    const std::vector<std::string> keys { "oldest", "middle", "newest" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RegistryRig rig;
        // Keeps the LoadedMedia objects themselves. The trim clears pcm on these shared objects,
        // so keptNow can see which ones lost their PCM.
        std::map<std::string, std::shared_ptr<LoadedMedia>> media;
        for (const auto& key : keys)
        {
            rig.add (key);
            rig.registry.requestPrepare (key, true, 48000.0);
            ASSERT_TRUE (rig.adopted (key));
            media[key] = rig.registry.loadedMedia (key);
        }
        // The trim asks this predicate about each media. It returns true when the media is the
        // very object of a key that a voice reads, compared by pointer.
        const auto read = [&] (const std::shared_ptr<LoadedMedia>& m) {
            return std::any_of (c.read.begin(), c.read.end(), [&] (const std::string& key) { return media[key] == m; });
        };
        const auto keptNow = [&] {
            std::vector<std::string> kept;
            for (const auto& key : keys)
                if (media[key]->pcm != nullptr)
                    kept.push_back (key);
            return kept;
        };
        // All three hold 0.1 s at 48000, so they are one size and the limit fits exactly one. With
        // nothing read or held, the trim drops oldest, then middle. With oldest and middle read
        // and newest held, nothing can go and all three stay over the limit until the hold is
        // cleared and newest goes.
        rig.registry.setCacheLimit (media["oldest"]->pcm->byteSize());   // room for one
        // holdForStart replaces the held set, so passing an empty one releases every key.
        rig.registry.holdForStart (c.held);
        rig.registry.trimCache (read);
        EXPECT_EQ (keptNow(), c.kept);

        // The start went elsewhere: what was held for it goes at the next trim.
        rig.registry.holdForStart ({});
        rig.registry.trimCache (read);
        EXPECT_EQ (keptNow(), c.keptOnceNothingIsHeld);
    }
}
} // namespace
