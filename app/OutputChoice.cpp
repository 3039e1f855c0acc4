#include "app/OutputChoice.h"

#include "audio/output/OutputDeviceSettingsFile.h"
#include "session/UiText.h"

namespace vantrel
{
StoreResult OutputChoice::openAtStart (const juce::File& workerExecutable)
{
    audio.setDiagnosticsPath (settingsFile.getSiblingFile ("audio-diagnostics.json"));
    OutputDeviceSettings settings;
    const auto read = readOutputDeviceSettings (settingsFile, settings);
    audio.setRackFiles (settingsFile.getSiblingFile ("master-vst.json"), workerExecutable);
    return audio.openOutput (settings, read.ok);
}

namespace
{
juce::String noOutputLeft()
{
    return translate ("\n元の出力先に戻せませんでした。現在、出力先はありません。");
}
} // namespace

bool OutputChoice::restore (const Previous& previous)
{
    // A choice the adapter did not reopen by itself (read from a damaged device.json) is not
    // opened now either: the output stays off until the operator's choice is applied.
    if (previous.reopen && audio.selectOutput (previous.settings).ok)
        return true;
    // A previous choice without an id is refused before anything changes, leaving the rejected
    // choice stored with automatic reopening: close what is open and put the previous back.
    audio.closeDevice();
    audio.restoreSettings (previous.settings, previous.reopen);
    return false;
}

bool OutputChoice::select (const OutputDeviceSettings& settings)
{
    const auto previous = trial.has_value() ? trial->previous
                                            : Previous { audio.storedOutputSettings(), audio.reopensAutomatically() };
    trial.reset();

    const auto selected = audio.selectOutput (settings);
    if (! selected.ok)
    {
        const bool restored = restore (previous);
        lastMessage = translate ("適用できません: ") + translateMessage (selected.message.trim())
                      + translate ("\n選択内容を確認して再度適用してください。保存済み設定は変更していません。");
        if (! restored)
            lastMessage += noOutputLeft();
        return false;
    }
    trial = Trial { settings, previous };
    return settleTrial() != Settled::rolledBack;
}

OutputChoice::Settled OutputChoice::settleTrial()
{
    if (! trial.has_value())
        return Settled::waiting;
    if (audio.outputHasPlayed())
    {
        // The device plays: it stays, whether or not "device.json" can take it now. A choice
        // that cannot be written waits for the next try; the file keeps what it held.
        unsaved = trial->settings;
        trial.reset();
        saveTried = false;
        if (saveKept())
            return Settled::kept;
        lastMessage = translate ("出力設定を保存できません: ") + translateMessage (unsavedWhy)
                      + translate ("\n選択した出力先で再生を続けます。設定は保存できしだい保存します。");
        return Settled::keptUnsaved;
    }
    // The device was given up before it played: its open waited in vain, or it never asked for
    // a block. The adapter's last error says which.
    if (audio.hasDevice())
        return Settled::waiting;
    return rollBack (audio.lastError());
}

bool OutputChoice::saveKept()
{
    if (! unsaved.has_value())
        return false;
    const auto written = writeOutputDeviceSettings (settingsFile, *unsaved);
    if (! written.ok)
    {
        unsavedWhy = written.message;
        return false;
    }
    unsaved.reset();
    unsavedWhy.clear();
    return true;
}

bool OutputChoice::retryUnsaved (std::uint32_t time, std::uint32_t retryMs)
{
    if (! unsaved.has_value())
        return false;
    // The first call after a failed write starts the wait. Unsigned difference: right across
    // the counter's wrap.
    if (! saveTried || (std::uint32_t) (time - lastSaveTry) < retryMs)
    {
        lastSaveTry = saveTried ? lastSaveTry : time;
        saveTried = true;
        return false;
    }
    lastSaveTry = time;
    return saveKept();
}

OutputChoice::Settled OutputChoice::rollBack (const juce::String& reason)
{
    const auto tried = trial->settings.name.isNotEmpty() ? trial->settings.name : trial->settings.id;
    const auto previous = trial->previous;
    trial.reset();
    lastMessage = translate ("選択した出力先で再生できませんでした: ") + tried;
    if (reason.isNotEmpty())
        lastMessage += juce::String::fromUTF8 (" — ") + translateMessage (reason.trim());
    if (restore (previous))
        lastMessage += translate ("\n元の出力先に戻しました: ") + audio.openOutputName()
                       + translate ("\n保存済み設定は変更していません。");
    else
        lastMessage += noOutputLeft();
    return Settled::rolledBack;
}
} // namespace vantrel
