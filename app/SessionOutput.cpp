// The machine's settings: the output device, the master VST rack and the preferences. Each
// operation guards the change and forwards it; the device and the rack do the work.
#include "app/SessionCoordinator.h"
#include "platform/ThreadContract.h"

#include "session/UiText.h"

namespace vantrel
{
bool SessionCoordinator::canChangeOutput() const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    return ! isLocked (LockScope::audioOutput) && ! audio.rack().isBusy() && ! playback.trackSounding()
           && ! playback.padsSounding();
}

bool SessionCoordinator::applyOutputDevice (const OutputDeviceSettings& settings)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    outputChoice.clearMessage();
    tick();
    if (! canChangeOutput())
    {
        outputChoice.refuse (translate ("すべての再生を停止し、LIVE LOCKを解除して、VSTの準備が終わってから適用してください。"));
        return false;
    }
    // Without audio the engine runs on its offline renderer: a device beside it would render too.
    if (! audioEnabled)
    {
        outputChoice.refuse (translate ("音声出力なしで動作しているため、出力先を変更できません"));
        return false;
    }
    const bool selected = outputChoice.select (settings);
    // The media are prepared again at the rate of the device that is open now.
    registerMedia (false);
    preloadMedia();
    if (! selected)
    {
        setAlert (outputChoice.message());
        return false;
    }
    if (outputChoice.onTrial())
        setStatus (translate ("出力先を切り替えています: ") + audio.openOutputName());
    else if (outputChoice.hasUnsavedChoice())
        setAlert (unsavedOutputText());
    else
        setStatus (translate ("出力先を変更しました"));
    return true;
}

juce::String SessionCoordinator::unsavedOutputText() const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    if (! outputChoice.hasUnsavedChoice())
        return {};
    return translate ("再生中の出力先: ") + audio.openOutputName() + translate (" · 出力先の選択は保存されていません: ")
         + translateMessage (outputChoice.unsavedReason());
}

void SessionCoordinator::settleOutputTrial()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // A device given up before it played has sounded nothing: the previous output comes back at
    // once, also when a track or a pad was started meanwhile (only there can it be heard).
    switch (outputChoice.settleTrial())
    {
        case OutputChoice::Settled::waiting:
            break;
        case OutputChoice::Settled::kept:
            setStatus (translate ("出力先を変更しました"));
            break;
        case OutputChoice::Settled::keptUnsaved:
            setAlert (unsavedOutputText());
            break;
        case OutputChoice::Settled::rolledBack:
            registerMedia (false);
            preloadMedia();
            setAlert (outputChoice.message());
            break;
    }
    // An output kept without its choice on disk: written again every few seconds, as a failed
    // save is, until the file takes it (and at the quit).
    if (outputChoice.retryUnsaved (now(), saveRetryMs))
        setStatus (translate ("出力先の設定を保存しました"));
}

// ---- the master VST rack ---------------------------------------------------------------------------
// Search folders and scans follow the output's guard; plug-in choice, slots and editors the VST
// scope. Refusals are silent: the rack panel shows the rack's own state.

bool SessionCoordinator::addVstSearchFolder (const juce::File& folder)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    return canChangeOutput() && audio.rack().addSearchFolder (folder);
}

bool SessionCoordinator::removeVstSearchFolder (const juce::String& folder)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    return canChangeOutput() && audio.rack().removeSearchFolder (folder);
}

void SessionCoordinator::rescanVst()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    if (canChangeOutput())
        audio.rack().requestRescan();
}

bool SessionCoordinator::chooseVstPlugin (int slot, const juce::String& classId)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    if (isLocked (LockScope::vst) || audio.rack().isBusy())
        return false;
    return audio.rack().choosePlugin (slot, classId);
}

bool SessionCoordinator::setVstSlotEnabled (int slot, bool enabled)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    return ! isLocked (LockScope::vst) && audio.rack().setSlotEnabled (slot, enabled);
}

bool SessionCoordinator::openVstEditor (int slot)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    return ! isLocked (LockScope::vst) && audio.rack().openEditor (slot);
}

// ---- preferences -----------------------------------------------------------------------------------

StoreResult SessionCoordinator::applyPreferences (const Preferences& prefs)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    if (! preferences.isValid())
        return StoreResult::failure (translate ("設定ファイルが破損しています。元のファイルを保持しています。"));
    if (liveLock.isOn() && prefs.locks != preferences.current().locks)
        return StoreResult::failure (translate ("LIVE LOCKを解除してから固定範囲を変更してください"));
    if (mix.isDragging())
        commitEqEdit();
    return preferences.apply (prefs);
}

void SessionCoordinator::closeVstEditors()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    audio.rack().closeEditors();
}

bool SessionCoordinator::showDriverControlPanel()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    return audio.showDriverControlPanel();
}

} // namespace vantrel
