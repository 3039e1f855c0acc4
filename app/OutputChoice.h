#pragma once

#include "audio/output/JuceAudioAdapter.h"
#include "session/StoreResult.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vantrel
{
/** The operator's choice of output device: "device.json" with its siblings "master-vst.json"
    and "audio-diagnostics.json", the open at start, and a change of the operator's. A change is
    on trial from its open until the device plays: only then is it stored; one whose device never
    plays (JACK never connected its channels, no first block came) puts the choice from before
    back, as does one that fails at once. A device that plays is kept even when "device.json"
    cannot be written (a full disk, a read-only folder): the choice waits unsaved and is written
    again by saveKept until that succeeds. message() is the last refused, failed or rolled-back
    change's. Whether a change may happen now (LIVE LOCK, sounding tracks, the rack) and the
    status line stay the coordinator's. Message thread only. */
class OutputChoice
{
public:
    OutputChoice (JuceAudioAdapter& audio, const juce::File& settingsFile) : audio (audio), settingsFile (settingsFile) {}

    OutputChoice (const OutputChoice&) = delete;
    OutputChoice& operator= (const OutputChoice&) = delete;

    /** Gives the adapter its diagnostics and rack files and opens the stored choice (a damaged
        file opens the default without reopening it automatically). With audio only, once. */
    StoreResult openAtStart (const juce::File& workerExecutable);
    /** Opens `settings` on trial (see settleTrial); on a failure at once the previous choice is
        put back and message() says why. The previous choice of a change made while another is
        on trial is the one from before both. */
    bool select (const OutputDeviceSettings& settings);
    /** A change refused before anything was tried. */
    void refuse (const juce::String& text)  { lastMessage = text; }
    void clearMessage()  { lastMessage.clear(); }

    enum class Settled { waiting, kept, keptUnsaved, rolledBack };
    /** A change on trial whose device plays is kept and stored (keptUnsaved when the file could
        not be written: unsavedReason() says why); one whose device was given up before it played
        is rolled back to the previous choice, and message() says what failed and what plays now
        (nothing was heard on it: a track started during the trial sounds only once the previous
        output is back). Waiting while the device is still opening, or when nothing is on trial. */
    Settled settleTrial();
    bool onTrial() const noexcept  { return trial.has_value(); }

    /** An output that plays while "device.json" does not hold it. */
    bool hasUnsavedChoice() const noexcept  { return unsaved.has_value(); }
    /** Why the kept choice could not be written (composed in Japanese); empty when saved. */
    const juce::String& unsavedReason() const noexcept  { return unsavedWhy; }
    /** Writes the kept, unsaved choice; true when it is now on disk (false also when there was
        nothing to write). A failure keeps it waiting with the new reason. */
    bool saveKept();
    /** saveKept when a choice waits unsaved and `retryMs` have passed since the last try, by
        `time` (a millisecond clock); true when it is now on disk. */
    bool retryUnsaved (std::uint32_t time, std::uint32_t retryMs);

    /** The message of the last refused, failed or rolled-back change; empty after one that went
        as asked. */
    const juce::String& message() const noexcept  { return lastMessage; }

private:
    struct Previous
    {
        OutputDeviceSettings settings;
        bool reopen = true;
    };
    /** Puts the choice from before a failed change back; false when no output is open. */
    bool restore (const Previous& previous);
    Settled rollBack (const juce::String& reason);

    JuceAudioAdapter& audio;
    const juce::File settingsFile;
    juce::String lastMessage;
    struct Trial
    {
        OutputDeviceSettings settings;
        Previous previous;
    };
    std::optional<Trial> trial;
    std::optional<OutputDeviceSettings> unsaved;
    juce::String unsavedWhy;
    std::uint32_t lastSaveTry = 0;
    bool saveTried = false;
};
} // namespace vantrel
