// The adapter's periodic service, the PCM cache trim and the offline renderer's operations.
#include "audio/output/JuceAudioAdapter.h"

#include "audio/output/AudioDiagnostics.h"
#include "audio/output/JackMessages.h"
#include "audio/rack/MasterVstRack.h"
#include "platform/ThreadContract.h"

#include <algorithm>

namespace vantrel
{
using orvane::audio::EngineCommand;
using orvane::audio::EngineCommandKind;

// Sends the playlist bus and the master EQ to the engine, designed for the session's current rate,
// only when a setting or the rate changed.
void JuceAudioAdapter::pushBusEqs()
{
    // A rate change makes both designs stale even when no setting changed, e.g. going from 44100
    // to 48000 redesigns both.
    if (session.sampleRate() != eqRate)
    {
        eqRate = session.sampleRate();
        playlistEqDirty = masterEqDirty = true;
    }
    if (playlistEqDirty)
    {
        EngineCommand command;
        command.kind = EngineCommandKind::setPlaylistBus;
        command.coefficients = orvane::audio::designEq (playlistEq, session.sampleRate());
        command.gainDb = playlistGainDb;
        command.sampleRate = session.sampleRate();
        // A push the engine refuses leaves the flag set, so the next tick sends it again.
        playlistEqDirty = ! engine.push (command);
    }
    if (masterEqDirty)
    {
        EngineCommand command;
        command.kind = EngineCommandKind::setMasterEq;
        command.coefficients = orvane::audio::designEq (masterEq, session.sampleRate());
        command.sampleRate = session.sampleRate();
        masterEqDirty = ! engine.push (command);
    }
}

// Re-sends what earlier pushes could not deliver: the gain of each flagged voice, and the track EQ
// of voices 0 and 1. A flag clears when the push goes through or when the slot's key is no longer
// registered.
void JuceAudioAdapter::retryVoiceGainsAndEqs()
{
    for (int v = 0; v < numVoices; ++v)
    {
        if (! gainRetry[(size_t) v])
            continue;
        const auto held = registry.heldMix (slots[(size_t) v].key);
        // With nothing held for the key there is nothing to send, so the flag is dropped instead
        // of being retried at each tick.
        if (! held)
        {
            gainRetry[(size_t) v] = false;
            continue;
        }
        EngineCommand command;
        command.kind = EngineCommandKind::setVoiceGain;
        command.voice = v;
        command.gainDb = held->gainDb;
        gainRetry[(size_t) v] = ! pushAndDrainWhenIdle (command);
    }
    for (int v = 0; v < 2; ++v)
    {
        if (! trackEqRetry[(size_t) v])
            continue;
        const auto held = registry.heldMix (slots[(size_t) v].key);
        if (! held)
        {
            trackEqRetry[(size_t) v] = false;
            continue;
        }
        EngineCommand command;
        command.kind = EngineCommandKind::setTrackEq;
        command.voice = v;
        // The command carries the slot's current play token along with the voice.
        command.playToken = slots[(size_t) v].playToken;
        command.coefficients = orvane::audio::designEq (held->eq, session.sampleRate());
        command.sampleRate = session.sampleRate();
        trackEqRetry[(size_t) v] = ! pushAndDrainWhenIdle (command);
    }
}

// Drops retired PCM whose serial the engine has already applied. For example, with 12 applied,
// serials up to 12 go and 13 stays kept alive.
void JuceAudioAdapter::dropAppliedRetired()
{
    const auto applied = engine.lastAppliedSerial();
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [applied] (const RetiredPcm& r) { return r.serial <= applied; }),
                   retired.end());
}

juce::var JuceAudioAdapter::diagnosticsJson() const
{
    return buildAudioDiagnostics (diagnosticsSnapshot());
}

AudioDiagnosticsSnapshot JuceAudioAdapter::diagnosticsSnapshot() const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    AudioDiagnosticsSnapshot snapshot;
    snapshot.state = session.diagnosticsState();
    snapshot.state.lastOutputError = lastErrorText;
    snapshot.state.driverErrors = jack_messages::recentErrors();
    snapshot.rack = masterRack->status();
    snapshot.figures = readCallbackFigures (session.statistics(), snapshot.rack.audioFault);
    snapshot.time = juce::Time::getCurrentTime();
    return snapshot;
}

// The device is served only while the offline renderer is not running. Load results are adopted
// and applied retired PCM dropped before the trim, so the trim counts new PCM and no longer treats
// released PCM as in use.
bool JuceAudioAdapter::tick()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    pushBusEqs();
    bool lost = false;
    if (! offlineRenderer.isRunning())
    {
        if (const auto lossText = session.handleDeviceLoss())
        {
            lastErrorText = *lossText;
            lost = true;
        }
        if (const auto connected = session.finishConnecting())
            noteOpenResult (*connected);
        session.readDriverXruns();
        diagnostics.setPath (diagnosticsFile);
        // Only the figures are copied here; the writer's thread builds and writes the document.
        diagnostics.tick (juce::Time::getMillisecondCounter(), [this]
        {
            return [snapshot = diagnosticsSnapshot()] { return buildAudioDiagnostics (snapshot); };
        });
    }
    if (! offlineRenderer.isRunning() && session.reopenDue())
        noteOpenResult (session.open (voiceStatus (0).playing || voiceStatus (1).playing));
    fallMetersWhileSilent();
    registry.adoptLoadResults();
    retryVoiceGainsAndEqs();
    dropAppliedRetired();
    trimPcmCache();
    return lost;
}

void JuceAudioAdapter::fallMetersWhileSilent()
{
    // No block reaches the master stage while no device runs: the meters would hold the last
    // level although nothing goes out. They fall as in silence instead.
    if (session.isRunning() || offlineRenderer.isRunning())
    {
        metersStillSinceMs.reset();
        return;
    }
    const auto now = millisecondCounter();
    if (metersStillSinceMs.has_value())
        engine.masterOutput().fallWithoutBlocks (static_cast<std::uint32_t> (now - *metersStillSinceMs) / 1000.0);
    metersStillSinceMs = now;
}

void JuceAudioAdapter::trimPcmCache()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // Media counts as in use while a voice slot or the retired list holds that same pointer, so
    // its PCM is not freed.
    registry.trimCache ([this] (const std::shared_ptr<LoadedMedia>& m) {
        for (const auto& slot : slots)
            if (slot.media == m)
                return true;
        for (const auto& r : retired)
            if (r.media == m)
                return true;
        return false;
    });
}

// ---- offline output ---------------------------------------------------------------------------------

void JuceAudioAdapter::startOfflineRenderer (double sampleRate, Pacing pacing)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    offlineRenderer.start (sampleRate, pacing);
}

void JuceAudioAdapter::stopOffline()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    offlineRenderer.stop();
}

void JuceAudioAdapter::renderOfflineFrames (int frames, float* left, float* right)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    offlineRenderer.renderFrames (frames, left, right);
}
} // namespace vantrel
