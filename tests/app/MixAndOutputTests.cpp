/*
 * These tests drive a SessionCoordinator built by the test rigs through mixing, limiter,
 * output-device and preference changes, and check what the undo history, the rendered audio, the
 * stored files and the status lines show afterwards. Mix edits follow one call order: beginEqEdit,
 * any number of live moves, then commitEqEdit, which turns the whole drag into at most one undo
 * step. Output changes go through applyOutputDevice, and the tests then call tick under a test
 * clock until the trial of the new device either succeeds or is rolled back. Preference changes go
 * through applyPreferences, and each case compares the live preferences and the file against what
 * it expects.
 */
#include "SessionTestSupport.h"

#include "session/PreferencesFile.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using vantrel::CatalogDocument;
using vantrel::EqSettings;
using vantrel::OutputDeviceSettings;
using vantrel::Preferences;
using vantrel::SessionCoordinator;
using vantrel::testing::ja;
using vantrel::testing::readBytes;
using namespace vantrel::test;

/** One control that can be dragged: how it moves live and how its value reads back. */
struct Control
{
    const char* name;
    // Each lambda uses only one of the two ids: the row id for row gain and track EQ, the playlist
    // id for playlist controls, and neither for the master EQ.
    std::function<void (SessionCoordinator&, const std::string& playlist, const std::string& row, double value)> live;
    std::function<double (const CatalogDocument&)> read;
};

// Only band 2 is set and the EQ is switched on, so every read lambda compares that same band and
// leaves the others at their EqSettings defaults.
EqSettings eqWith (double gainDb)
{
    EqSettings eq;
    eq.enabled = true;
    eq.bands[2].gainDb = gainDb;
    return eq;
}

TEST (MixEdits, ADragIsOneUndoStepAndADragBackToWhereItBeganIsNone)
{
    // The EQ targets are addressed by key: a row id, "@playlist:" followed by the playlist id, or
    // "@master". Every read looks at playlist 0, row 0, which is the single row that playlistOf
    // builds below.
    const std::vector<Control> controls {
        { "row gain", [] (auto& s, auto&, auto& row, double v) { s.setLiveRowGain (row, (float) v); },
          [] (auto& d) { return (double) d.playlists[0].rows[0].gainDb; } },
        { "playlist gain", [] (auto& s, auto& playlist, auto&, double v) { s.setLivePlaylistGain (playlist, (float) v); },
          [] (auto& d) { return (double) d.playlists[0].gainDb; } },
        { "TRACK EQ", [] (auto& s, auto&, auto& row, double v) { s.setLiveEq (row, eqWith (v)); },
          [] (auto& d) { return d.playlists[0].rows[0].eq.bands[2].gainDb; } },
        { "PLAYLIST EQ", [] (auto& s, auto& playlist, auto&, double v) { s.setLiveEq ("@playlist:" + playlist, eqWith (v)); },
          [] (auto& d) { return d.playlists[0].eq.bands[2].gainDb; } },
        { "MASTER EQ", [] (auto& s, auto&, auto&, double v) { s.setLiveEq ("@master", eqWith (v)); },
          [] (auto& d) { return d.masterEq.bands[2].gainDb; } },
    };
    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        // A fresh rig for each control keeps undo counts and values from carrying over between
        // controls.
        SessionRig rig;
        auto session = rig.make();
        const auto playlist = playlistOf ("Show", { writeTone (rig.media(), "a.wav", 0.1, 0.25f) });
        ASSERT_TRUE (addAndOpen (*session, playlist));
        const auto& row = playlist.rows[0].id;
        // The baseline is taken after the playlist is added, so the checks below count only the
        // steps the drags add.
        const auto steps = session->undoHistory().undoStack().size();

        session->beginEqEdit();
        control.live (*session, playlist.id, row, -4.0);
        // Two moves within one drag, from -4 to 5: after the commit they must appear as a single
        // step.
        control.live (*session, playlist.id, row, 5.0);
        EXPECT_EQ (control.read (session->undoHistory().current()), 5.0);   // the view sees the live value
        ASSERT_TRUE (session->commitEqEdit());
        EXPECT_EQ (session->undoHistory().undoStack().size(), steps + 1);
        EXPECT_EQ (control.read (session->undoHistory().current()), 5.0);

        session->beginEqEdit();
        control.live (*session, playlist.id, row, 2.0);
        // This drag goes 5 → 2 → 5 and ends at its starting value, so the commit succeeds but the
        // step count stays at steps + 1.
        control.live (*session, playlist.id, row, 5.0);
        EXPECT_TRUE (session->commitEqEdit());
        EXPECT_EQ (session->undoHistory().undoStack().size(), steps + 1);

        // Undo goes back over the first drag's single step, which brings band or gain back to 0
        // from before that drag.
        ASSERT_TRUE (session->undoRedo (false));
        EXPECT_EQ (control.read (session->undoHistory().current()), 0.0);
    }
}

/** The peak of the second half of the next `frames` offline frames (the gains have settled), left channel. */
double peakOfNext (SessionCoordinator& session, int frames)
{
    // One buffer per channel; renderOfflineFrames fills both, but only the left one is measured.
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    session.mutableAudioAdapter().renderOfflineFrames (frames, left.data(), right.data());
    // Measuring starts at frames / 2, which skips the ramp; for 24000 frames the peak comes from
    // the last 12000.
    return orvane::audio::testing::peakOver (left, (size_t) frames / 2);
}

TEST (MixEdits, ARefusedDragCommitPutsTheEngineBackToThePreDragValues)
{
    SessionRig rig;
    auto session = rig.make();
    const auto playlist = playlistOf ("Show", { writeTone (rig.media(), "a.wav", 2.0, 0.25f) });
    ASSERT_TRUE (addAndOpen (*session, playlist));
    const auto& row = playlist.rows[0].id;
    ASSERT_TRUE (tickUntilPrepared (*session, row));
    ASSERT_EQ (session->go().outcome, orvane::audio::SinkAnswer::accepted);
    const auto steps = session->undoHistory().undoStack().size();
    // At unity gain the 0.25 tone comes through at about 0.25.
    EXPECT_NEAR (peakOfNext (*session, 24000), 0.25, 0.01);

    session->beginEqEdit();
    session->setLiveRowGain (row, -40.0f);
    // -40 dB is a factor of 0.01, so the live gain reaches the engine before any commit: 0.25 ×
    // 0.01 = 0.0025.
    EXPECT_NEAR (peakOfNext (*session, 24000), 0.0025, 0.001);

    SessionCoordinatorTestAccess::setRecoveryRequired (*session, true);   // the history refuses every change from here on
    EXPECT_FALSE (session->commitEqEdit());
    // The flag is cleared before the checks, so the assertions below read the state the refused
    // commit left behind.
    SessionCoordinatorTestAccess::setRecoveryRequired (*session, false);
    // The refused commit still ends the edit, adds no step, restores the document gain to 0 and
    // returns the engine to the 0.25 peak.
    EXPECT_FALSE (session->isEqEditPending());
    EXPECT_EQ (session->undoHistory().undoStack().size(), steps);
    EXPECT_EQ (session->undoHistory().current().playlists[0].rows[0].gainDb, 0.0f);
    EXPECT_NEAR (peakOfNext (*session, 24000), 0.25, 0.01);
}

TEST (MixEdits, LimiterSettingsKeepWhatTheStageKept)
{
    SessionRig rig;
    auto session = rig.make();
    auto& s = *session;
    // which picks the setting in the order threshold, ceiling, release, drive, as laid out in the
    // stage array; an index outside 0–3 or a NaN value leaves all four unchanged. The rows share
    // one session, so the expected values build up: -40 for the threshold reads back -30, a
    // ceiling of 3 reads 0, a release of 5 reads 10 and a drive of 30 reads 24.
    const struct { int which; float value; float threshold, ceiling, release, drive; } cases[] {
        { 0, -40.0f, -30.0f, -0.5f, 120.0f, 0.0f },
        { 1, 3.0f, -30.0f, 0.0f, 120.0f, 0.0f },
        { 2, 5.0f, -30.0f, 0.0f, 10.0f, 0.0f },
        { 3, 30.0f, -30.0f, 0.0f, 10.0f, 24.0f },
        { 4, 1.0f, -30.0f, 0.0f, 10.0f, 24.0f },
        { -1, 1.0f, -30.0f, 0.0f, 10.0f, 24.0f },
        { 0, std::nanf (""), -30.0f, 0.0f, 10.0f, 24.0f },
    };
    for (const auto& c : cases)
    {
        s.setLimiterParameter (c.which, c.value);
        const auto mirrors = s.limiterValues();
        // The session's mirrored values and the adapter's stage values must both match the
        // expected row, so neither one can drift from the other.
        const float stage[] { s.audioAdapter().limiterThresholdDb(), s.audioAdapter().limiterCeilingDb(), s.audioAdapter().limiterReleaseMs(), s.audioAdapter().limiterDriveDb() };
        const float expected[] { c.threshold, c.ceiling, c.release, c.drive };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (mirrors[i], expected[i]) << c.which << " " << c.value << " setting " << i;
            EXPECT_EQ (stage[i], expected[i]) << c.which << " " << c.value << " setting " << i;
        }
    }
}

// ---- output device -----------------------------------------------------------------------------------

enum class Fault { deviceFails, fileUnwritable };

struct RollbackCase
{
    const char* name;
    const char* startFile;   // device.json at start, unreadable; null: the desk's, which opens
    Fault fault;
};

TEST (OutputDevice, AFailedChangePutsThePreviousChoiceBackAndOneThatPlaysStaysThoughItsFileCannotBeWritten)
{
    const RollbackCase cases[] {
        { "device fails", nullptr, Fault::deviceFails },
        { "file unwritable", nullptr, Fault::fileUnwritable },
        { "device fails, no previous id", "{ damaged", Fault::deviceFails },
        { "file unwritable, no previous id", "{ damaged", Fault::fileUnwritable },
        // Read with its id but refused (no name): the desk it names could open, yet start-up kept
        // the output off, and a failed change must not open it either.
        { "device fails, previous choice unreadable", R"({ "version": 2, "type": "Stand-in", "name": "", "id": "Stand-in:Desk",
                                                          "sampleRate": 0, "bufferSize": 0, "outputPair": 0 })", Fault::deviceFails },
    };
    const OutputDeviceSettings stageSettings { "Stand-in", "Stage", "Stand-in:Stage", 0.0, 0, 0 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandInSessionRig rig;
        StandInSpec stage;
        if (c.fault == Fault::deviceFails)
            stage.errorText = "  driver refused  ";
        const auto stageRecord = rig.outputs.add ("Stage", stage);
        const bool damagedStart = c.startFile != nullptr;
        if (damagedStart)
        {
            ASSERT_TRUE (rig.deviceFile().replaceWithText (c.startFile));
        }
        auto session = rig.make (true);
        // A damaged device.json leaves the output closed at start-up; otherwise the desk opens.
        ASSERT_EQ (session->isOutputOpen(), ! damagedStart) << session->statusText();
        const auto previous = session->audioAdapter().storedOutputSettings();
        if (c.fault == Fault::fileUnwritable)
        {
            // Turning device.json into a folder with a child file in it makes every write to it
            // fail while the Stage device still plays.
            ASSERT_TRUE (rig.deviceFile().deleteFile() && rig.deviceFile().getChildFile ("keep").create().wasOk());
        }
        const auto fileBefore = readBytes (rig.deviceFile());
        // The reopen clock is shared between the adapter's counter lambda and the test. It starts
        // at 5000 and is moved forward another 5000 below so that the adapter's reopen timer runs
        // out.
        const auto reopenClock = std::make_shared<std::atomic<std::uint32_t>> (5000);
        session->mutableAudioAdapter().millisecondCounter = [reopenClock] { return reopenClock->load(); };

        // A device that fails is refused at once; one that plays is stored then, and fails there.
        // Its first block waits until Apply has answered: one played before ends the trial at once.
        stageRecord->holdBlocks = true;
        // Apply returns true only where the device plays; a device that fails is refused right
        // away.
        EXPECT_EQ (session->applyOutputDevice (stageSettings), c.fault == Fault::fileUnwritable);
        stageRecord->holdBlocks = false;
        EXPECT_TRUE (tickUntil (*session, [&] { return session->alertText().isNotEmpty(); }));
        const auto& message = session->outputMessage();
        // The file stays unchanged in every case: a refused device is never stored, and an
        // unwritable path cannot be written.
        EXPECT_EQ (readBytes (rig.deviceFile()), fileBefore);
        if (c.fault == Fault::fileUnwritable)
        {
            // The output that played stays, whatever stood before it; the line says it is not saved.
            EXPECT_TRUE (message.startsWith (ja ("出力設定を保存できません: "))) << message;
            EXPECT_TRUE (session->isOutputOpen());
            EXPECT_EQ (session->audioAdapter().storedOutputSettings(), stageSettings);
            const auto unsaved = ja ("再生中の出力先: ") + "Stage" + ja (" · 出力先の選択は保存されていません: ");
            EXPECT_TRUE (session->alertText().startsWith (unsaved)) << session->alertText();
            // A later status, once statusShowMs has passed, still begins with the unsaved-output
            // line.
            session->setStatus ("later");
            rig.clock.advance (SessionCoordinator::statusShowMs);
            EXPECT_TRUE (session->statusText().startsWith (unsaved)) << session->statusText();

            // Once the file can be written, the next try stores the choice.
            ASSERT_TRUE (rig.deviceFile().deleteRecursively());
            rig.clock.advance (SessionCoordinator::saveRetryMs);
            session->tick();
            OutputDeviceSettings saved;
            EXPECT_TRUE (vantrel::readOutputDeviceSettings (rig.deviceFile(), saved).ok);
            EXPECT_EQ (saved, stageSettings);
            EXPECT_EQ (session->lastStatus(), ja ("出力先の設定を保存しました"));
            EXPECT_FALSE (session->statusText().startsWith (unsaved)) << session->statusText();
            // An unwritable file is never rolled back, so the rollback checks below do not apply
            // to it.
            continue;
        }
        EXPECT_TRUE (message.startsWith (ja ("適用できません: driver refused\n選択内容を確認して再度適用してください。"))) << message;
        // After a damaged start there was no previous output to go back to, so the message ends
        // with the line saying no output is left.
        EXPECT_EQ (message.endsWith (ja ("\n元の出力先に戻せませんでした。現在、出力先はありません。")), damagedStart) << message;
        EXPECT_EQ (session->alertText(), message);
        EXPECT_EQ (session->audioAdapter().storedOutputSettings(), previous);
        // Only a readable previous choice is reopened automatically.
        EXPECT_EQ (session->audioAdapter().reopensAutomatically(), ! damagedStart);
        EXPECT_EQ (session->isOutputOpen(), ! damagedStart);

        // The rejected device becomes usable; the adapter's reopen timer runs out: nothing opens it.
        rig.outputs.spec ("Stage").errorText = {};
        reopenClock->fetch_add (5000);
        session->tick();
        EXPECT_EQ (session->audioAdapter().hasDevice(), ! damagedStart);
        if (session->audioAdapter().hasDevice())
        {
            EXPECT_EQ (session->audioAdapter().storedOutputSettings().id, "Stand-in:Desk");
        }
    }
}

// A track started while the new output has not played yet: when that output is given up, the
// show is not switched back under the track. The chosen output is tried again meanwhile; once the
// track stops, the output before it comes back.
// A track started while the chosen output never plays has sounded nowhere: the output before it
// comes back at once, where the track can be heard.
TEST (OutputDevice, AnOutputThatNeverPlaysIsSwitchedBackAtOnceAlsoUnderATrack)
{
    StandInSessionRig rig;
    StandInSpec stalled;
    const auto stage = rig.outputs.add ("Stage", stalled);
    // Stage starts but never asks for a block, so it never plays.
    stage->stall = true;
    ManualClock deviceClock;
    // The device clock is manual, so the stall watch moves only when the test advances it.
    rig.options.deviceClock = deviceClock.function();
    auto session = rig.make (true);
    ASSERT_TRUE (session->isOutputOpen()) << session->statusText();
    const auto playlist = playlistOf ("Show", { writeTone (rig.media(), "a.wav", 10.0, 0.25f) });
    ASSERT_TRUE (addAndOpen (*session, playlist));
    ASSERT_TRUE (tickUntilPrepared (*session, playlist.rows[0].id));

    ASSERT_TRUE (session->applyOutputDevice ({ "Stand-in", "Stage", "Stand-in:Stage", 0.0, 0, 0 })) << session->outputMessage();
    ASSERT_EQ (session->go().outcome, orvane::audio::SinkAnswer::accepted);
    // This first tick starts the stall watch; 11000 ms afterwards, the wait given to the device
    // has run out.
    session->tick();
    deviceClock.advance (11000);
    // The rollback is seen once the stored choice is the desk again; the message names both Stage
    // and Desk.
    ASSERT_TRUE (tickUntil (*session, [&] { return session->audioAdapter().storedOutputSettings().id == "Stand-in:Desk"; }))
        << session->outputMessage();
    EXPECT_TRUE (session->outputMessage().startsWith (ja ("選択した出力先で再生できませんでした: ") + "Stage")) << session->outputMessage();
    EXPECT_TRUE (session->outputMessage().contains (ja ("\n元の出力先に戻しました: ") + "Desk")) << session->outputMessage();
    EXPECT_TRUE (tickUntil (*session, [&] { return session->isOutputOpen(); }));
    // The track started during the trial must still be cued on the desk after the rollback.
    EXPECT_TRUE (session->cueState().main.has_value()) << "the track started during the trial was dropped";
}

TEST (OutputDevice, OfflineNoDeviceIsOpened)
{
    SessionRig rig;
    // make(false) builds an offline session: changing is allowed, but apply fails with a message
    // and opens no device.
    auto session = rig.make (false);
    EXPECT_TRUE (session->canChangeOutput());
    EXPECT_FALSE (session->applyOutputDevice (StandInSessionRig::deskSettings()));
    EXPECT_TRUE (session->outputMessage().isNotEmpty());
    EXPECT_FALSE (session->audioAdapter().hasDevice());
}

// ---- preferences -------------------------------------------------------------------------------------

struct PreferencesCase
{
    const char* name;
    // changeScope flips lock 3 in addition to the colour change that every case makes; osFails
    // swaps in an OS step that always fails.
    bool damagedFile, liveLock, changeScope, osFails;
    const char* messageStart;   // null: applied and saved
};

TEST (PreferenceChanges, ChangesAreSavedUnlessTheFileIsDamagedOrTheLockHoldsTheScope)
{
    const PreferencesCase cases[] {
        { "damaged file", true, false, false, false, "設定ファイルが破損しています。元のファイルを保持しています。" },
        { "scope under LIVE LOCK", false, true, true, false, "LIVE LOCKを解除してから固定範囲を変更してください" },
        { "colour under LIVE LOCK", false, true, false, false, nullptr },
        { "scope without LIVE LOCK", false, false, true, false, nullptr },
        { "system refuses", false, false, false, true, "設定は保存済みですが、OSへ適用できません: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionRig rig;
        const auto file = rig.local().getChildFile ("preferences.json");
        // Each case starts from a file: either broken JSON text or saved default preferences.
        ASSERT_TRUE (c.damagedFile ? file.replaceWithText ("{ \"version\": 1, broken") : vantrel::savePreferences (file, Preferences()).ok);
        const auto bytesBefore = readBytes (file);
        auto session = rig.make();
        if (c.osFails)
            session->setOsApply ([] (const Preferences&) { return vantrel::StoreResult::failure ("no power request"); });
        if (c.liveLock)
            session->toggleLiveLock();

        const auto before = session->currentPreferences();
        auto wanted = before;
        wanted.colours[1] = 0xff102030u;
        if (c.changeScope)
            wanted.locks[3] = ! wanted.locks[3];
        const auto result = session->applyPreferences (wanted);

        // An OS failure still applies and saves the preferences, yet the result is not ok; the
        // other messages mean nothing was applied.
        const bool applied = c.messageStart == nullptr || c.osFails;
        EXPECT_EQ (result.ok, c.messageStart == nullptr);
        if (c.messageStart != nullptr)
        {
            EXPECT_TRUE (result.message.startsWith (ja (c.messageStart))) << result.message;
        }
        EXPECT_EQ (session->currentPreferences(), applied ? wanted : before);
        if (! applied)
        {
            // When nothing is applied, the file keeps its bytes exactly, and a damaged file is
            // left as it was.
            EXPECT_EQ (readBytes (file), bytesBefore);
            continue;
        }
        Preferences saved;
        ASSERT_TRUE (vantrel::readPreferences (file, saved).ok);
        // What is read back from the file must equal the wanted preferences, the colour and any
        // flipped lock included.
        EXPECT_EQ (saved, wanted);
    }
}
} // namespace
