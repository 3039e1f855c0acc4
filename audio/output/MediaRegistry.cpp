/*
 * Keeps one entry per media key with its file, signature, gain, EQ and prepared PCM, and drives a
 * MediaLoader. requestPrepare and prepareStart enqueue loads tagged with a serial, and
 * adoptLoadResults takes back only the results whose serial still matches their entry. Both
 * prepare calls also bump a use counter, and trimCache uses that order to free the PCM of the
 * least recently used entries above the cache limit. prepareStart decides whether a start may go:
 * preparing, load failed, file changed, or ready with the media, gain and EQ. Entries change only
 * in methods that assert the message thread.
 */
#include "audio/output/MediaRegistry.h"

#include "audio/media/MediaTexts.h"
#include "platform/ThreadContract.h"
#include "session/CatalogValidation.h"

#include <algorithm>
#include <vector>

namespace vantrel
{
// An empty load function gives the loader's default.
MediaRegistry::MediaRegistry (MediaLoader::LoadFunction load)
    : loader (load ? MediaLoader (std::move (load)) : MediaLoader())
{
}

void MediaRegistry::stopLoading()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    loader.stop();
}

// The rate must match exactly: PCM prepared at 44100 does not count for a 48000 output, so it is
// loaded again at the new rate.
bool MediaRegistry::hasPcmAtRate (const MediaEntry& entry, double rate)
{
    return entry.media != nullptr && entry.media->pcm != nullptr && entry.media->pcm->sampleRate == rate;
}

bool MediaRegistry::mayRetryFailedLoad (const MediaEntry& entry) const
{
    // A failure that says the file changed stays until the media is registered anew; any other
    // failure (a read error, a busy disk) is tried again while the file is what was registered.
    const auto& error = entry.media->error;
    for (const char* changed : { mediatext::fileMissing, mediatext::changedSinceRegistration, mediatext::changedWhileLoading })
        if (error == juce::String::fromUTF8 (changed))
            return false;
    const juce::File file (entry.audioPath);
    // The failure is kept unless the file still exists with the signature it was registered with.
    return file.existsAsFile() && readFileSignature (file) == entry.signature;
}

void MediaRegistry::enqueueLoad (MediaEntry& entry, double rate)
{
    MediaLoadRequest request;
    request.key = entry.key;
    request.path = juce::File (entry.audioPath);
    request.waveformCachePath = entry.waveformCachePath.isEmpty() ? juce::File() : juce::File (entry.waveformCachePath);
    request.signature = entry.signature;
    request.rate = rate;
    // The request's serial is the value entry.serial takes below. Only the newest request is
    // adopted, and the result of an older load still in flight is dropped.
    request.serial = mediaSerial + 1;
    loader.enqueue (std::move (request));
    entry.requestRate = rate;
    entry.serial = ++mediaSerial;
    entry.pending = true;
}

// Returns true only when the EQ changed; the gain is stored clamped either way. A new path or
// signature drops the PCM and the pending state and takes a new serial, so a load of the old file
// is ignored when it returns. The waveform cache path is updated only in that case.
bool MediaRegistry::registerMedia (const std::string& key, const juce::String& audioPath, const FileSignature& signature,
                                   float gainDb, const juce::String& waveformCachePath, const EqSettings& eq, double rate)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    ++registrationCount;
    auto found = media.find (key);
    if (found == media.end())
        found = media.emplace (key, MediaEntry {}).first;
    auto& entry = found->second;
    if (entry.audioPath != audioPath || entry.signature != signature)
    {
        entry.key = key;
        entry.audioPath = audioPath;
        entry.waveformCachePath = waveformCachePath;
        entry.signature = signature;
        entry.requestRate = rate;
        entry.serial = ++mediaSerial;
        entry.media.reset();
        entry.pending = false;
    }
    entry.gainDb = clampGainDb (gainDb);
    if (entry.eq == eq)
        return false;
    entry.eq = eq;
    return true;
}

void MediaRegistry::requestPrepare (const std::string& key, bool urgent, double rate)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    const auto found = media.find (key);
    if (found == media.end())
        return;
    auto& entry = found->second;
    entry.lastUse = ++useCounter;
    const bool failed = entry.media != nullptr && entry.media->failed();
    const bool blockedByFailure = failed && ! mayRetryFailedLoad (entry);
    // A load is enqueued unless one is pending at this rate, the PCM at this rate is held, or a
    // failure may not be retried. urgent prioritizes the key even when nothing new is enqueued.
    const bool needsRequest = ! entry.pending || entry.requestRate != rate;
    if (needsRequest && ! blockedByFailure && ! hasPcmAtRate (entry, rate))
        enqueueLoad (entry, rate);
    if (urgent)
        loader.prioritize (key);
}

MediaRegistry::Start MediaRegistry::prepareStart (const std::string& key, double rate)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    Start start;
    const auto found = media.find (key);
    if (found == media.end())
        return start;
    auto& entry = found->second;
    entry.lastUse = ++useCounter;

    // A pending request at this rate is only moved forward. An entry with no media, or with media
    // that did not fail but lacks PCM at this rate (trimmed, or another rate), is enqueued and
    // moved forward. A failed media is not reloaded here; only requestPrepare retries it.
    if (entry.pending && entry.requestRate == rate)
        loader.prioritize (key);
    else if (entry.media == nullptr || (! entry.media->failed() && ! hasPcmAtRate (entry, rate)))
    {
        enqueueLoad (entry, rate);
        loader.prioritize (key);
    }

    // A load enqueued just above has no PCM yet, so this start reports preparing; it becomes ready
    // only after adoptLoadResults.
    if (! hasPcmAtRate (entry, rate))
    {
        const bool failed = entry.media != nullptr && entry.media->failed();
        start.readiness = failed ? Start::Readiness::loadFailed : Start::Readiness::preparing;
        if (failed)
            start.loadError = entry.media->error;
        return start;
    }

    const juce::File file (entry.audioPath);
    // The file is checked again at each start, so held PCM of a file changed on disk is refused.
    if (! file.existsAsFile() || readFileSignature (file) != entry.signature)
    {
        start.readiness = Start::Readiness::fileChanged;
        return start;
    }
    start.readiness = Start::Readiness::ready;
    start.media = entry.media;
    start.gainDb = entry.gainDb;
    start.eq = entry.eq;
    return start;
}

// Returns false only when the same value is already stored; an unknown key returns true.
bool MediaRegistry::storeGain (const std::string& key, float clampedGainDb)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    const auto found = media.find (key);
    if (found == media.end())
        return true;
    if (found->second.gainDb == clampedGainDb)
        return false;
    found->second.gainDb = clampedGainDb;
    return true;
}

void MediaRegistry::storeEq (const std::string& key, const EqSettings& eq)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    const auto found = media.find (key);
    if (found != media.end() && found->second.eq != eq)
        found->second.eq = eq;
}

std::optional<MediaRegistry::HeldMix> MediaRegistry::heldMix (const std::string& key) const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    const auto found = media.find (key);
    if (found == media.end())
        return std::nullopt;
    return HeldMix { found->second.gainDb, found->second.eq };
}

bool MediaRegistry::isPrepared (const std::string& key, double rate) const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    const auto found = media.find (key);
    return found != media.end() && hasPcmAtRate (found->second, rate);
}

std::shared_ptr<LoadedMedia> MediaRegistry::loadedMedia (const std::string& key) const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    const auto found = media.find (key);
    return found == media.end() ? nullptr : found->second.media;
}

void MediaRegistry::adoptLoadResults()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    for (auto& result : loader.takeResults())
    {
        const auto found = media.find (result.request.key);
        // A result is dropped if its key is no longer registered or a newer request replaced it.
        if (found == media.end() || found->second.serial != result.request.serial)
            continue;
        found->second.media = std::move (result.media);
        found->second.pending = false;
        // Newly adopted PCM may push the total over the limit, so the next trim walks the entries.
        cacheMayExceed = true;
    }
}

void MediaRegistry::setCacheLimit (std::uint64_t bytes)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    cacheLimit = bytes;
    cacheMayExceed = true;
}

void MediaRegistry::holdForStart (std::vector<std::string> keys)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // The same keys in the same order leave the trim flag as it is.
    if (keys == heldForStart)
        return;
    heldForStart = std::move (keys);
    cacheMayExceed = true;   // what was held before may have to go now
}

void MediaRegistry::trimCache (const InUse& inUse)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // The kept PCM grows only when a load result is adopted (or the limit changes): until then a
    // catalog of thousands of entries is not walked on every tick.
    if (! cacheMayExceed)
        return;
    std::uint64_t total = 0;
    std::vector<MediaEntry*> holding;   // what the trim may take
    // Held keys count toward the total but never join the list the trim may free.
    for (auto& [key, entry] : media)
        if (entry.media != nullptr && entry.media->pcm != nullptr)
        {
            total += entry.media->pcm->byteSize();
            if (std::find (heldForStart.begin(), heldForStart.end(), key) == heldForStart.end())
                holding.push_back (&entry);
        }
    if (total <= cacheLimit)
    {
        cacheMayExceed = false;
        return;
    }
    // Oldest use first. For example, with a limit of 100, A (use 3, 60 bytes) and B (use 7, 60
    // bytes) give a total of 120: A is freed first, leaving 60, and B stays.
    std::sort (holding.begin(), holding.end(), [] (const MediaEntry* a, const MediaEntry* b) { return a->lastUse < b->lastUse; });
    for (auto* entry : holding)
    {
        if (total <= cacheLimit)
            break;
        if (inUse (entry->media))
            continue;
        total -= entry->media->pcm->byteSize();
        // Only the PCM goes and the entry keeps its media. hasPcmAtRate turns false for it, so a
        // later prepare may load it again.
        entry->media->pcm.reset();
    }
    // What the voices still read or a start waits for could not go: try again at the next tick.
    cacheMayExceed = total > cacheLimit;
}
} // namespace vantrel
