#include "SessionTestSupport.h"

#include "audio/output/AdapterRackSupport.h"
#include "audio/output/DeviceCatalogue.h"
#include "support/JackDummyServer.h"
#include "support/MessagePump.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

namespace
{
using vantrel::OutputDeviceSettings;
using vantrel::Preferences;
using vantrel::SessionCoordinator;
using vantrel::testing::ja;
using vantrel::testing::readBytes;
using namespace vantrel::test;

const OutputDeviceSettings jackSystem { "JACK", "system", "JACK:system", 0.0, 0, 0 };
const OutputDeviceSettings stage { "Stand-in", "Stage", "Stand-in:Stage", 0.0, 0, 0 };
const char* const outputRefusal = "すべての再生を停止し、LIVE LOCKを解除して、VSTの準備が終わってから適用してください。";
const char* const noOutputLeft = "\n元の出力先に戻せませんでした。現在、出力先はありません。";

// ---- a change away from a JACK output --------------------------------------------------------------

enum class StageFault
{
    none,
    failsToOpen,           // refused at once
    deviceFileIsFolder,    // plays, but "device.json" cannot be written until the folder goes
    neverConnects,         // JACK never shows its channels connected
    neverPlays,            // starts, but never asks for a block
};

struct JackChangeCase
{
    const char* name;
    StageFault fault;
    bool refusedAtOnce;
    const char* messageStart;    // null: kept
};

TEST (OutputOnJack, AChangeIsKeptOnceItPlaysSavedOrNotOrTheJackOutputComesBackWithDeviceJsonUntouched)
{
    if (! JackDummyServer::installed())
        GTEST_SKIP() << "jackd is not installed (/usr/bin/jackd)";
    JackDummyServer server;
    ASSERT_TRUE (server.start()) << server.lastError();

    const char* const rolledBackTo = "\n元の出力先に戻しました: system\n保存済み設定は変更していません。";
    const JackChangeCase cases[] {
        { "stand-in plays", StageFault::none, false, nullptr },
        { "stand-in fails to open", StageFault::failsToOpen, true, "適用できません: no such card\n選択内容を確認して再度適用してください。" },
        { "device.json is a folder (kept, saved once it can be)", StageFault::deviceFileIsFolder, false, nullptr },
        { "channels never connect", StageFault::neverConnects, false, "選択した出力先で再生できませんでした: Stage — 出力チャンネルを接続できませんでした" },
        { "no first block", StageFault::neverPlays, false, "選択した出力先で再生できませんでした: Stage — 出力先が開始しませんでした" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandInSessionRig rig;
        StandInSpec spec;
        if (c.fault == StageFault::failsToOpen)
            spec.errorText = " no such card ";
        const auto record = rig.outputs.add ("Stage", spec);
        record->partialOpens = c.fault == StageFault::neverConnects ? 1000 : 0;
        record->stall = c.fault == StageFault::neverPlays;
        rig.options.createDeviceType = [&rig] (const juce::String& kind) {
            return kind == "JACK" ? vantrel::createOutputType (kind) : rig.outputs.create (kind);
        };
        ASSERT_TRUE (vantrel::writeOutputDeviceSettings (rig.deviceFile(), jackSystem).ok);
        ManualClock deviceClock;   // a server starved for a moment is not taken for a stalled device
        rig.options.deviceClock = deviceClock.function();
        auto session = rig.make (true);
        // The JACK output plays, and the rack is ready for a change. A busy server may show its
        // connections late: the device hears of them through the message loop, as in the
        // program, and the waits for them (and for the next try after one gave up) pass.
        const auto jackPlays = [&] {
            return tickUntil (*session, [&] {
                vantrel::platform::dispatchReadyMessages();
                if (session->audioAdapter().isConnectingOutput() || ! session->audioAdapter().hasDevice())
                    deviceClock.advance (100);
                return session->audioAdapter().outputHasPlayed() && session->canChangeOutput();
            });
        };
        ASSERT_TRUE (jackPlays()) << session->statusText();
        const auto previous = session->audioAdapter().storedOutputSettings();
        if (c.fault == StageFault::deviceFileIsFolder)
        {
            ASSERT_TRUE (rig.deviceFile().deleteFile() && rig.deviceFile().getChildFile ("keep").create().wasOk());
        }
        const auto bytesBefore = readBytes (rig.deviceFile());

        // Its first block waits until the trial was seen: a device may play before Apply returns,
        // which ends the trial at once.
        record->holdBlocks = true;
        EXPECT_EQ (session->applyOutputDevice (stage), ! c.refusedAtOnce) << session->outputMessage();
        if (! c.refusedAtOnce)
        {
            // On trial: said, and nothing stored until it plays or is given up.
            EXPECT_EQ (session->lastStatus(), ja ("出力先を切り替えています: ") + "Stage");
            EXPECT_EQ (readBytes (rig.deviceFile()), bytesBefore);
            record->holdBlocks = false;
            // A device that never plays: the waits it is given, gone by (the first tick starts
            // the stall watch).
            if (c.fault == StageFault::neverConnects || c.fault == StageFault::neverPlays)
            {
                session->tick();
                deviceClock.advance (11000);
            }
            ASSERT_TRUE (tickUntil (*session, [&] {
                return session->alertText().isNotEmpty() || session->lastStatus() == ja ("出力先を変更しました");
            })) << session->statusText();
        }
        if (c.messageStart == nullptr)
        {
            EXPECT_EQ (session->audioAdapter().storedOutputSettings().id, stage.id);
            if (c.fault == StageFault::deviceFileIsFolder)
            {
                // It plays on unsaved, and says so; the next try once the folder is gone stores it.
                EXPECT_TRUE (session->alertText().startsWith (ja ("再生中の出力先: ") + "Stage" + ja (" · 出力先の選択は保存されていません: ")))
                    << session->alertText();
                EXPECT_TRUE (session->audioAdapter().outputHasPlayed());
                ASSERT_TRUE (rig.deviceFile().isDirectory() && rig.deviceFile().deleteRecursively());
                rig.clock.advance (SessionCoordinator::saveRetryMs);
                ASSERT_TRUE (tickUntil (*session, [&] { return rig.deviceFile().existsAsFile(); }));
            }
            else
            {
                EXPECT_TRUE (session->alertText().isEmpty()) << session->alertText();
            }
            OutputDeviceSettings saved;
            ASSERT_TRUE (vantrel::readOutputDeviceSettings (rig.deviceFile(), saved).ok);
            EXPECT_EQ (saved.id, stage.id);
            continue;
        }
        const auto& message = session->outputMessage();
        EXPECT_TRUE (message.startsWith (ja (c.messageStart))) << message;
        if (c.fault == StageFault::neverConnects || c.fault == StageFault::neverPlays)
        {
            // A busy server can refuse the JACK output's client once more: the message says the
            // output is off, and the previous choice, kept, opens again by itself (below).
            EXPECT_TRUE (message.endsWith (ja (rolledBackTo))
                         || (message.endsWith (ja (noOutputLeft)) && session->audioAdapter().reopensAutomatically()))
                << message << "\n" << session->audioAdapter().lastError();
        }
        EXPECT_EQ (session->alertText(), message);
        EXPECT_EQ (session->audioAdapter().storedOutputSettings(), previous);
        EXPECT_TRUE (jackPlays()) << describeDevice (session->mutableAudioAdapter());
        EXPECT_EQ (readBytes (rig.deviceFile()), bytesBefore);
    }
}

// ---- refusals while something sounds ---------------------------------------------------------------

struct SoundingCase
{
    const char* name;
    std::function<void (SessionCoordinator&, const SessionRig&)> start;
};

TEST (OutputDevice, NoChangeWhileATrackIsPlayingOrPausedOrAPadSounds)
{
    const auto go = [] (SessionCoordinator& s) {
        ASSERT_EQ (s.go().outcome, orvane::audio::SinkAnswer::accepted);
        s.mutableAudioAdapter().renderOfflineFrames (512);
    };
    const SoundingCase cases[] {
        { "MAIN playing", [go] (SessionCoordinator& s, const SessionRig&) { go (s); } },
        { "MAIN paused", [go] (SessionCoordinator& s, const SessionRig&) { go (s); s.togglePause(); ASSERT_TRUE (s.cueState().paused); } },
        { "pad sounding", [] (SessionCoordinator& s, const SessionRig& rig) {
              s.assignPad (1, 1, rig.media().getChildFile ("a.wav"));
              ASSERT_TRUE (tickUntil (s, [&] { return ! s.catalogState().pads[0].asset.empty(); }));
              ASSERT_TRUE (tickUntilPrepared (s, vantrel::padMediaKey (1, 1)));
              s.triggerPad (1);
              ASSERT_TRUE (s.isPadActive (1, 1));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionRig rig;
        auto session = rig.make();
        const auto playlist = playlistOf ("Show", { writeTone (rig.media(), "a.wav", 1.0, 0.25f) });
        ASSERT_TRUE (addAndOpen (*session, playlist));
        ASSERT_TRUE (tickUntilPrepared (*session, playlist.rows[0].id));
        ASSERT_NO_FATAL_FAILURE (c.start (*session, rig));
        session->setStatus ("before");

        EXPECT_FALSE (session->canChangeOutput());
        EXPECT_FALSE (session->applyOutputDevice (StandInSessionRig::deskSettings()));
        EXPECT_EQ (session->outputMessage(), ja (outputRefusal));
        EXPECT_EQ (session->lastStatus(), "before");
    }
}

// ---- the master rack through the coordinator -------------------------------------------------------

Preferences withOnlyLock (Preferences prefs, vantrel::LockScope scope)
{
    prefs.locks.fill (false);
    prefs.locks[(size_t) scope] = true;
    return prefs;
}

/** The real worker started on `display`, where its editor windows then open. */
juce::File workerOnDisplay (const juce::File& folder, const std::string& display)
{
    const auto script = folder.getChildFile ("worker-on-display.sh");
    script.replaceWithText ("#!/bin/sh\nDISPLAY=" + juce::String (display) + " exec '" + realWorker().getFullPathName()
                            + "' \"$@\"\n", false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

TEST (VstRackOperations, ScopesAndABusyRackRefuseSilentlyAndAnEditorOpensWhileATrackPlays)
{
    RackProfile profile;
    ASSERT_TRUE (profile.ready());
    PrivateDisplay display;
    const bool shown = display.start (161, 260, 1024, 768, false);
    StandInSessionRig rig;
    rig.options.workerExecutable = shown ? workerOnDisplay (rig.local(), display.server.displayName()) : realWorker();
    auto session = rig.make (true);
    ASSERT_TRUE (session->isOutputOpen()) << session->statusText();
    auto& rack = session->audioAdapter().rack();
    const auto settle = [&] (auto condition) { return tickUntil (*session, [&] { return ! rack.isBusy() && condition (rack.status()); }); };

    ASSERT_TRUE (session->addVstSearchFolder (profile.pluginFolder()));
    ASSERT_TRUE (settle ([] (const vantrel::VstRackStatus& s) { return gainPluginIn (s).uid.isNotEmpty() && ! s.scanning; }))
        << rack.status().message;
    const auto uid = gainPluginIn (rack.status()).uid;
    const auto folder = rack.status().searchFolders[0];
    const auto loaded = [] (int slot) { return [slot] (const vantrel::VstRackStatus& s) { return s.slots[(size_t) slot].loaded; }; };

    // LIVE LOCK with only `scope` set; the status line as the refusals must leave it.
    const auto lockOnly = [&] (vantrel::LockScope scope) {
        ASSERT_TRUE (session->applyPreferences (withOnlyLock (session->currentPreferences(), scope)).ok);
        session->toggleLiveLock();
        ASSERT_TRUE (session->isLiveLockOn());
        session->setStatus ("before");
    };

    // Only the output scope: folders wait, the plug-in choice and the slot switches do not.
    ASSERT_NO_FATAL_FAILURE (lockOnly (vantrel::LockScope::audioOutput));
    EXPECT_FALSE (session->canChangeOutput());
    EXPECT_FALSE (session->addVstSearchFolder (rig.local()));
    EXPECT_FALSE (session->removeVstSearchFolder (folder));
    EXPECT_TRUE (session->chooseVstPlugin (0, uid));
    ASSERT_TRUE (settle (loaded (0))) << rack.status().message;
    EXPECT_TRUE (session->setVstSlotEnabled (0, true));
    ASSERT_TRUE (settle ([] (const vantrel::VstRackStatus& s) { return s.slots[0].enabled; })) << rack.status().message;
    EXPECT_EQ (rack.status().searchFolders, juce::StringArray (folder));
    EXPECT_EQ (session->lastStatus(), "before");
    session->toggleLiveLock();

    // Only the VST scope: choice, slot switches and editors wait, the output does not.
    ASSERT_NO_FATAL_FAILURE (lockOnly (vantrel::LockScope::vst));
    EXPECT_TRUE (session->canChangeOutput());
    EXPECT_FALSE (session->chooseVstPlugin (1, uid));
    EXPECT_FALSE (session->setVstSlotEnabled (0, false));
    EXPECT_FALSE (session->openVstEditor (0));
    EXPECT_FALSE (rack.isBusy());
    EXPECT_TRUE (rack.status().slots[0].enabled);
    EXPECT_FALSE (rack.status().slots[1].loaded);
    EXPECT_EQ (session->lastStatus(), "before");
    session->toggleLiveLock();

    // A slot request under way: neither the output nor another choice may change.
    ASSERT_TRUE (session->chooseVstPlugin (1, uid));
    ASSERT_TRUE (rack.isBusy());
    EXPECT_FALSE (session->canChangeOutput());
    EXPECT_FALSE (session->chooseVstPlugin (0, ""));
    EXPECT_FALSE (session->applyOutputDevice (StandInSessionRig::deskSettings()));
    EXPECT_EQ (session->outputMessage(), ja (outputRefusal));
    ASSERT_TRUE (settle (loaded (1))) << rack.status().message;
    EXPECT_TRUE (rack.status().slots[0].loaded);
    EXPECT_TRUE (session->canChangeOutput());

    // An editor opens while a track plays: only the VST scope holds it.
    if (! shown)
        GTEST_SKIP() << "no private display for the editor: " << display.problem;
    const auto playlist = playlistOf ("Show", { writeTone (rig.media(), "a.wav", 10.0, 0.25f) });
    ASSERT_TRUE (addAndOpen (*session, playlist));
    ASSERT_TRUE (tickUntilPrepared (*session, playlist.rows[0].id));
    ASSERT_EQ (session->go().outcome, orvane::audio::SinkAnswer::accepted);
    EXPECT_FALSE (session->canChangeOutput());
    EXPECT_TRUE (session->openVstEditor (0));
    EXPECT_TRUE (tickUntil (*session, [&] {
        for (const auto& window : display.look->topLevelWindows())
            if (window.title == "Vantrel! - VST 1" && window.viewable)
                return true;
        return false;
    })) << rack.status().message;
}
} // namespace
