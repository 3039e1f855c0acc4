// The coordinator's transport, mostly against an offline engine that moves only when the test
// renders; what needs an open output (the end of MAIN and AUTO READY) runs on a stand-in device.
#include "SessionTestSupport.h"

#include "audio/media/MediaLoad.h"
#include "session/UiLanguage.h"
#include "session/UiText.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>

namespace
{
using namespace vantrel;
using namespace vantrel::test;
using orvane::audio::GoKind;
using orvane::audio::SinkAnswer;
using vantrel::testing::ja;

/** An offline session with one open playlist of tones (prepared unless told); `configure`
    changes the rig first. */
struct Show
{
    SessionRig rig;
    std::unique_ptr<SessionCoordinator> session;
    Playlist playlist;

    // Defaults to three one-second tones, each waited on until prepared. `configure` runs on the
    // rig before `rig.make()`, so rig options such as `loadMedia` are set by the time the
    // coordinator is built.
    explicit Show (std::vector<double> seconds = { 1.0, 1.0, 1.0 }, bool prepare = true,
                   const std::function<void (SessionRig&)>& configure = {})
    {
        if (configure)
            configure (rig);
        session = rig.make();
        std::vector<juce::File> files;
        // File names come from `files.size()` before each push, giving "0.wav", "1.wav" and so on,
        // so every tone gets its own file.
        for (const auto s : seconds)
            files.push_back (writeTone (rig.media(), juce::String (files.size()) + ".wav", s, 0.25f));
        playlist = playlistOf ("Show", files);
        EXPECT_TRUE (addAndOpen (*session, playlist));
        // With `prepare` false the condition fails at once and no row is waited on; otherwise each
        // row is ticked until its audio is prepared, in row order.
        for (size_t i = 0; prepare && i < files.size(); ++i)
            EXPECT_TRUE (tickUntilPrepared (*session, id (i)));
    }

    // No bounds check: `row` must be below the number of tones given to the constructor.
    const std::string& id (size_t row) const  { return playlist.rows[row].id; }
    // Lets a test call the coordinator directly, as in `show->go()`.
    SessionCoordinator* operator->() const  { return session.get(); }
};

TEST (Transport, GoReportsItsKindAndCountsNewMainsAndReadyFollowsTheRepeatMode)
{
    // `goCounter` is the `goCount()` expected after the tested GO, and it includes any GOs made in
    // `before`. `ready` is the expected READY row index, or empty for none.
    struct Case
    {
        const char* what;
        std::function<void (Show&)> before;
        GoKind kind;
        SinkAnswer outcome;
        const char* status;
        std::uint64_t goCounter;
        std::optional<size_t> ready;   // after the GO
    };
    // Worked cases. In "MAIN sounds", `before` starts row 0, so the tested GO hands over to row 1;
    // the count is 2 and READY moves to row 2. In "two tracks sound", nothing is rendered, so rows
    // 0 and 1 both still sound; the third GO sends nothing and the count stays 2. Under REPEAT ONE
    // the restart of MAIN leaves the count at 1. Under REPEAT ALL, starting row 2 wraps READY to
    // row 0.
    const Case cases[] = {
        { "nothing sounds", [] (Show&) {}, GoKind::fromSilence, SinkAnswer::accepted, "GO", 1, 1 },
        { "MAIN sounds", [] (Show& s) { s->go(); }, GoKind::handOver, SinkAnswer::accepted, "GO", 2, 2 },
        { "the last row under REPEAT OFF played", [] (Show& s) { s->selectReady (s.id (2)); s->go(); },
          GoKind::noReady, SinkAnswer::nothingSent, "READYなし", 1, {} },
        { "two tracks sound", [] (Show& s) { s->go(); s->go(); },
          GoKind::twoSounding, SinkAnswer::nothingSent, "2トラック再生中です。3本目は開始できません", 2, 2 },
        { "paused", [] (Show& s) { s->go(); s->mutableAudioAdapter().renderOfflineFrames (512); s->togglePause(); },
          GoKind::fromPause, SinkAnswer::accepted, "GO", 2, 2 },
        { "READY is MAIN under REPEAT ONE", [] (Show& s) { s->cycleRepeat(); s->go(); },
          GoKind::restartMain, SinkAnswer::accepted, "GO", 1, 0 },
        { "the last row under REPEAT ALL", [] (Show& s) { s->cycleRepeat(); s->cycleRepeat(); s->selectReady (s.id (2)); },
          GoKind::fromSilence, SinkAnswer::accepted, "GO", 1, 0 },
    };
    // Each case builds a fresh Show, so repeat mode, pause and counters never carry over from one
    // case to the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Show show;
        c.before (show);
        const auto result = show->go();
        EXPECT_EQ (result.kind, c.kind);
        EXPECT_EQ (result.outcome, c.outcome);
        EXPECT_EQ (show->lastStatus(), ja (c.status));
        // None of these outcomes raises an alert, including the two where nothing is sent.
        EXPECT_TRUE (show->alertText().isEmpty());
        EXPECT_EQ (show->goCount(), c.goCounter);
        // Maps the expected row index to that row's id so it can be compared with the cue state.
        EXPECT_EQ (show->cueState().ready, c.ready ? std::optional<std::string> (show.id (*c.ready)) : std::nullopt);
    }
}

// READY's audio not prepared: GO is refused and says why, READY stays, its lane says it is being
// prepared, and the status line says when it is prepared; GO then starts it.
TEST (Transport, ARefusedGoKeepsReadyNamesTheReasonAndTellsWhenReadyIsPrepared)
{
    const struct
    {
        const char* what;
        bool loadedFirst;
        std::function<void (Show&)> unprepare;
    } cases[] = {
        { "never loaded", false, [] (Show&) {} },
        { "its PCM dropped from the cache before it was READY, its waveform kept", true, [] (Show& s) {
             // A cache that holds nothing drops the PCM that no start waits for.
             s->mutableAudioAdapter().setPcmLimits ({ JuceAudioAdapter::PcmLimits {}.playing, 0 });
             // With no start held and a cache limit of zero, `trimPcmCache` drops the PCM of row
             // 0. `PcmLimits {}.playing` keeps the default playing limit. The assertion checks
             // that the peaks survive the trim.
             s->mutableAudioAdapter().holdForStart ({});
             s->mutableAudioAdapter().trimPcmCache();
             const auto media = s->audioAdapter().loadedMedia (s.id (0));
             ASSERT_TRUE (media != nullptr && media->peaks != nullptr && media->pcm == nullptr);
         } },
        { "its PCM at another rate than the output's", true, [] (Show& s) {
             // Restarts the offline output at 44100 Hz, so the already loaded PCM no longer
             // matches the output's rate.
             s->mutableAudioAdapter().startOfflineRenderer (44100.0, JuceAudioAdapter::Pacing::manual);
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // When `loadedFirst` is true the gate is open from the start, so row 0 loads while the
        // Show is being built. Otherwise every load spins until the gate opens, and READY stays
        // unprepared. The flag is shared so that the lambda held by the rig sees the test's
        // `store`.
        auto gate = std::make_shared<std::atomic<bool>> (c.loadedFirst);   // every load waits for it
        Show show ({ 1.0 }, c.loadedFirst, [gate] (SessionRig& rig) {
            rig.options.loadMedia = [gate] (const MediaLoadRequest& request, CancelFlag cancel) {
                // The cancel check keeps a cancelled request from spinning forever while the gate
                // is still closed.
                while (! gate->load() && ! isCancelled (cancel))
                    std::this_thread::yield();
                return vantrel::loadMedia (request, cancel);
            };
        });
        c.unprepare (show);
        // Lane 2 is the READY lane; lanes are ordered OUTGOING, MAIN, READY.
        EXPECT_TRUE (show->laneInfo (2).preparing);
        EXPECT_EQ (show->go().outcome, SinkAnswer::refused);
        EXPECT_EQ (show->lastStatus(), ja ("音源を準備中です"));
        // A refused GO raises an alert whose text is the same as the status line.
        EXPECT_EQ (show->alertText(), show->lastStatus());
        EXPECT_EQ (show->cueState().ready, show.id (0));
        EXPECT_FALSE (show->cueState().main.has_value());
        // A refused GO does not count.
        EXPECT_EQ (show->goCount(), 0u);
        EXPECT_TRUE (show->laneInfo (2).preparing);

        // Restores the default limits, so the reload is not trimmed away again under the zero
        // cache limit set by the second case.
        show->mutableAudioAdapter().setPcmLimits ({});
        gate->store (true);
        ASSERT_TRUE (tickUntil (*show.session, [&] { return show->lastStatus() == ja ("READYの準備ができました"); }));
        EXPECT_FALSE (show->laneInfo (2).preparing);
        EXPECT_EQ (show->go().outcome, SinkAnswer::accepted);
    }
}

// Rows longer than the PCM cache holds: MAIN and OUTGOING fill it, yet each READY is prepared
// beside them and GO starts it. Only the voices' own limit holds a start back, and says so.
TEST (Transport, ReadyBesideRowsThatFillTheCacheIsPreparedAndOnlyThePlayingLimitHoldsItsStart)
{
    // 48000 frames × 2 channels × 4 bytes = 384000 bytes. The second case's playing limit, 5 × row
    // / 2, is 2.5 rows.
    const std::uint64_t row = 48000u * 8u;   // one second of two float channels
    const struct
    {
        const char* what;
        std::uint64_t playing;
        SinkAnswer third;
        const char* alert;
        const char* english;
    } cases[] = {
        { "within the playing limit", JuceAudioAdapter::PcmLimits {}.playing, SinkAnswer::accepted, "", "" },
        { "past the playing limit", 5 * row / 2, SinkAnswer::refused, "再生用メモリ上限のため開始を保留しました",
          "Start held back by the playback memory limit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Show show;   // nothing is rendered: the rows sound until they are stopped
        // Each tone is one second, so a single row fills the cache, and MAIN and OUTGOING together
        // overflow it.
        show->mutableAudioAdapter().setPcmLimits ({ c.playing, row });   // the cache: room for one row
        // Each round checks that READY is row `next`, waits until it is prepared despite the full
        // cache, and then GOs it.
        for (size_t next = 0; next < 3; ++next)
        {
            ASSERT_EQ (show->cueState().ready, std::optional<std::string> (show.id (next)));
            ASSERT_TRUE (tickUntil (*show.session, [&] { return show->audioAdapter().isPrepared (show.id (next)); }))
                << "READY " << next << " was never prepared: " << show->lastStatus();
            EXPECT_FALSE (show->laneInfo (2).preparing);
            // Without this stop the third GO would meet two sounding tracks and return
            // `nothingSent`, as in the first test. After it, three rows still hold PCM: the
            // stopped OUTGOING row, MAIN and READY. Three rows exceed the 2.5-row limit, so that
            // start is refused.
            if (next == 2)
                show->stop (false);   // OUT STOP: the OUTGOING lane keeps its row
            EXPECT_EQ (show->go().outcome, next == 2 ? c.third : SinkAnswer::accepted) << "GO " << next;
        }
        // In the first case no alert is raised at all.
        EXPECT_EQ (show->alertText(), juce::String::fromUTF8 (c.alert));
        // Switches to English only for `translateMessage`, then switches back so later checks see
        // the Japanese text again.
        setUiLanguage (true);
        EXPECT_EQ (translateMessage (show->alertText()), juce::String::fromUTF8 (c.english));
        setUiLanguage (false);
    }
}

TEST (Transport, MovingReadyClampsToTheOpenPlaylistAndAnUnknownRowIsRefusedSilently)
{
    struct Case
    {
        // `anchor` is the row set as the anchor before the move, if any; `ready` is the row
        // expected as READY afterwards.
        std::optional<size_t> anchor;
        int offset;
        size_t ready;
    };
    // Worked cases. With no anchor, +1 gives row 0 and −1 gives the last row, row 2. Moves past
    // either end clamp: from row 2, +1 stays at 2, and from row 0, −1 stays at 0. From row 1,
    // `INT_MAX` and `INT_MIN` land on the ends without overflow.
    for (const auto& c : { Case { {}, 1, 0 }, Case { {}, -1, 2 }, Case { 2, 1, 2 }, Case { 0, -1, 0 },
                           Case { 1, INT_MAX, 2 }, Case { 1, INT_MIN, 0 } })
    {
        // 99 only marks "no anchor" in the trace text.
        SCOPED_TRACE ("anchor " + std::to_string ((int) c.anchor.value_or (99)) + ", offset " + std::to_string (c.offset));
        // Moving READY needs no audio, so no row is waited on.
        Show show ({ 1.0, 1.0, 1.0 }, false);
        if (c.anchor)
            SessionCoordinatorTestAccess::cue (*show.session).setAnchor (show.id (*c.anchor));
        ASSERT_TRUE (show->moveReady (c.offset));
        EXPECT_EQ (show->cueState().ready, show.id (c.ready));
        EXPECT_EQ (show->cueState().anchor, show.id (c.ready));
        EXPECT_EQ (show->cueState().manualReady, show.id (c.ready));
        EXPECT_EQ (show->lastStatus(), ja ("READYを選択しました"));

        // Set by hand so the test can see that the refused `selectReady` leaves the status line
        // untouched.
        show->setStatus ("before");
        EXPECT_FALSE (show->selectReady ("no-such-row"));
        EXPECT_EQ (show->cueState().ready, show.id (c.ready));
        EXPECT_EQ (show->lastStatus(), "before");
    }
    // With no open playlist there is nothing to move to, so `moveReady` fails.
    SessionRig empty;
    EXPECT_FALSE (empty.make()->moveReady (1));
}

TEST (Transport, AtTheEndOfMainReadyWaitsForGoUnlessAutoReadyIsOffThenItStartsOnTheSameTick)
{
    for (const bool autoReady : { true, false })
    {
        SCOPED_TRACE (autoReady ? "AUTO READY on" : "AUTO READY off");
        StandInSessionRig rig;
        auto session = rig.make (true);
        // The rest of this test needs an open output; `make(true)` must have opened one.
        ASSERT_TRUE (session->isOutputOpen()) << session->statusText();
        // A lasts 0.2 s so it ends quickly. B lasts 30 s so it cannot end while the test waits.
        const auto playlist = playlistOf ("Show", { writeTone (rig.media(), "a.wav", 0.2, 0.25f),
                                                    writeTone (rig.media(), "b.wav", 30.0, 0.25f) });
        ASSERT_TRUE (addAndOpen (*session, playlist));
        for (const auto& row : playlist.rows)
            ASSERT_TRUE (tickUntilPrepared (*session, row.id));
        // AUTO READY starts on, so one toggle turns it off.
        if (! autoReady)
            session->toggleAutoReady();
        ASSERT_EQ (session->go().outcome, SinkAnswer::accepted);

        // The first tick that sees MAIN's end: MAIN is empty, or B runs already.
        const auto& a = playlist.rows[0].id;
        const auto& b = playlist.rows[1].id;
        // Stops at the first tick on which MAIN is no longer A.
        ASSERT_TRUE (tickUntil (*session, [&] { return session->cueState().main != a; }));
        // With AUTO READY on: MAIN is empty, previous MAIN is A, READY is B and the count is 1.
        // With it off: B is already MAIN, READY is empty because two rows under REPEAT OFF leave
        // nothing after B, and B's start raised the count to 2.
        EXPECT_EQ (session->cueState().main, autoReady ? std::nullopt : std::optional<std::string> (b));
        EXPECT_EQ (session->cueState().previousMain, autoReady ? std::optional<std::string> (a) : std::nullopt);
        EXPECT_EQ (session->cueState().ready, autoReady ? std::optional<std::string> (b) : std::nullopt);
        EXPECT_EQ (session->goCount(), autoReady ? 1u : 2u);
    }
}

TEST (Transport, WithoutAnOpenOutputNothingStartsByItselfEvenWithAutoReadyOff)
{
    // Row 0 is 0.05 s long, so its end comes after a few renders.
    Show show ({ 0.05, 1.0 });
    show->toggleAutoReady();
    ASSERT_EQ (show->go().outcome, SinkAnswer::accepted);
    ASSERT_TRUE (tickUntil (*show.session, [&] { return show->cueState().main != show.id (0); }, 512));
    EXPECT_EQ (show->cueState().previousMain, show.id (0));
    // Even with AUTO READY off, nothing sounds after A ends: B stays READY and previous MAIN is A.
    EXPECT_EQ (show->cueState().activeCount(), 0);
    EXPECT_EQ (show->cueState().ready, show.id (1));
}

TEST (Transport, AnEndReportedUnderAnOlderTokenLeavesTheNewMainAlone)
{
    Show show ({ 0.05, 1.0 });
    ASSERT_EQ (show->go().outcome, SinkAnswer::accepted);
    // At 48000 Hz, 0.05 s is 2400 frames, so 4800 frames carry A past its end.
    show->mutableAudioAdapter().renderOfflineFrames (4800);   // A played to its end; nothing has read that yet
    // The coordinator has not yet read A's end, so MAIN still sounds and this GO hands over to B.
    ASSERT_EQ (show->startGo().kind, GoKind::handOver);
    // This tick can see A's end reported on MAIN's voice. It must not clear MAIN, which is now B.
    show->tick();   // the engine still reports A's end on MAIN's voice: B has not started there yet
    EXPECT_EQ (show->cueState().main, show.id (1));
    // Ticks until OUTGOING clears; B must have stayed MAIN throughout.
    ASSERT_TRUE (tickUntil (*show.session, [&] { return ! show->cueState().outgoing.has_value(); }, 512));
    EXPECT_EQ (show->cueState().main, show.id (1));
}

TEST (Transport, MeasuredDurationsOfTheOpenPlaylistAreSavedWithoutAnUndoStep)
{
    // Rows are not prepared up front, so durations come only from the ticks' own measuring.
    Show show ({ 1.0, 0.5 }, false);
    // The closed playlist is committed but never opened, so its row must never be decoded.
    const auto closed = playlistOf ("Closed", { writeTone (show.rig.media(), "c.wav", 2.0, 0.25f) });
    auto candidate = show->undoHistory().current();
    candidate.playlists.push_back (closed);
    ASSERT_TRUE (show->commitEdit (candidate));
    // Recorded after the commit, so any undo step added by measuring would show up as a
    // difference.
    const auto steps = show->undoHistory().undoStack().size();
    const auto duration = [] (const CatalogDocument& d, const std::string& id) { return findRowById (d, id)->duration; };
    ASSERT_TRUE (tickUntil (*show.session, [&] { return duration (show->undoHistory().current(), show.id (1)) > 0; }));
    EXPECT_EQ (show->undoHistory().undoStack().size(), steps);
    EXPECT_EQ (show->audioAdapter().loadedMedia (closed.rows[0].id), nullptr);   // only the open playlist is decoded
    // Waits for pending saves before the store is read back.
    ASSERT_TRUE (show->waitForSaves());

    CatalogState saved;
    ASSERT_TRUE (CatalogStore (show.rig.music()).load (saved).ok);
    // The closed row keeps a duration of 0.0 because it is never measured.
    for (const auto& [id, seconds] : { std::pair { show.id (0), 1.0 }, { show.id (1), 0.5 }, { closed.rows[0].id, 0.0 } })
        EXPECT_DOUBLE_EQ (duration (saved.document, id), seconds) << id;
}

// The tick stops looking for durations once every row has one, until the document changes: a row
// added later, or one whose duration an edit cleared, is measured again.
TEST (Transport, DurationsAreMeasuredAgainForRowsThatArriveAfterEveryRowHadOne)
{
    Show show ({ 1.0, 0.5 });
    const auto duration = [&] (const std::string& id) { return findRowById (show->undoHistory().current(), id)->duration; };
    ASSERT_TRUE (tickUntil (*show.session, [&] { return duration (show.id (0)) > 0 && duration (show.id (1)) > 0; }));
    // Once every row has a duration, one more tick stops the search for rows to measure.
    show->tick();

    auto candidate = show->undoHistory().current();
    auto added = playlistOf ("Show", { writeTone (show.rig.media(), "late.wav", 0.75, 0.25f) }).rows.front();
    candidate.playlists.front().rows.push_back (added);
    // The same edit both adds a row and clears row 0's duration, so both must be measured again.
    findRowById (candidate, show.id (0))->duration = 0.0;
    ASSERT_TRUE (show->commitEdit (candidate));
    ASSERT_TRUE (tickUntil (*show.session, [&] { return duration (added.id) > 0 && duration (show.id (0)) > 0; }));
    EXPECT_NEAR (duration (added.id), 0.75, 0.01);
    EXPECT_NEAR (duration (show.id (0)), 1.0, 0.01);
}

TEST (Transport, LanesShowPositionsAcrossAHandOverAndTheAutoCuePointOfReady)
{
    SessionRig rig;
    auto session = rig.make();
    // 0.5 s of silence, then 1 s of tone. At 48000 Hz the silence is 24000 frames, so the cue
    // frame must come after 12000.
    const auto leadIn = writeToneSteps (rig.media(), "lead-in.wav", { { 0.5, 0.0f }, { 1.0, 0.25f } });
    auto playlist = playlistOf ("Show", { leadIn, writeTone (rig.media(), "b.wav", 2.0, 0.25f) });
    // With the title cleared, MAIN's lane title falls back to the source.
    playlist.rows[1].title.clear();
    ASSERT_TRUE (addAndOpen (*session, playlist));
    const auto &a = playlist.rows[0], &b = playlist.rows[1];
    ASSERT_TRUE (tickUntilPrepared (*session, a.id) && tickUntilPrepared (*session, b.id));
    const auto cueA = session->audioAdapter().loadedMedia (a.id)->pcm->cueFrame;
    const auto cueB = session->audioAdapter().loadedMedia (b.id)->pcm->cueFrame;
    ASSERT_GT (cueA, 12000);   // the lead-in is skipped

    // Per lane (OUTGOING, MAIN, READY): the row shown and its position in frames.
    using Lanes = std::array<std::pair<std::string, std::int64_t>, 3>;
    // Positions are given in frames and compared in seconds, dividing by 48000.
    const auto check = [&] (const char* when, const Lanes& lanes) {
        for (int lane = 0; lane < 3; ++lane)
        {
            const auto info = session->laneInfo (lane);
            EXPECT_EQ (info.rowId, lanes[(size_t) lane].first) << when << ", lane " << lane;
            EXPECT_NEAR (info.position, lanes[(size_t) lane].second / 48000.0, 1e-9) << when << ", lane " << lane;
        }
    };
    // AUTO CUE is on, so READY shows A at its cue point before any GO.
    check ("READY on its cue point", { { { "", 0 }, { "", 0 }, { a.id, cueA } } });
    session->toggleAutoCue();
    // With AUTO CUE off, READY shows position 0. It is toggled back on before the GO, so A starts
    // at `cueA`.
    check ("AUTO CUE off", { { { "", 0 }, { "", 0 }, { a.id, 0 } } });
    session->toggleAutoCue();

    ASSERT_EQ (session->go().outcome, SinkAnswer::accepted);
    check ("started, not yet rendered", { { { "", 0 }, { a.id, cueA }, { b.id, cueB } } });
    session->mutableAudioAdapter().renderOfflineFrames (4800);
    session->tick();
    check ("rendered", { { { "", 0 }, { a.id, cueA + 4800 }, { b.id, cueB } } });
    ASSERT_EQ (session->go().kind, GoKind::handOver);
    // The handover moves A into OUTGOING at the position it reached and brings B into MAIN at its
    // cue.
    check ("handed over, not yet rendered", { { { a.id, cueA + 4800 }, { b.id, cueB }, { "", 0 } } });
    session->mutableAudioAdapter().renderOfflineFrames (480);
    session->tick();
    // A keeps sounding in OUTGOING: 4800 + 480 = 5280 frames past its cue.
    check ("handed over", { { { a.id, cueA + 5280 }, { b.id, cueB + 480 }, { "", 0 } } });

    const auto main = session->laneInfo (1);
    EXPECT_EQ (main.title, b.source);
    EXPECT_EQ (main.rowNumber, 2);
    // OUTGOING's length is the whole file: 0.5 + 1.0 = 1.5 s.
    EXPECT_DOUBLE_EQ (session->laneInfo (0).length, 1.5);
    EXPECT_NE (session->eqTargetPlayToken ("@playlist:" + playlist.id), 0);
}

TEST (Transport, AReadyThatCannotBeDecodedIsNotDecodedOnEveryTick)
{
    SessionRig rig;
    const auto bad = rig.media().getChildFile ("bad.wav");
    auto loadsOfBad = std::make_shared<std::atomic<int>> (0);
    // Counts only the loads of `bad`; the counter is shared with the copy of the lambda held by
    // the rig.
    rig.options.loadMedia = [loadsOfBad, bad] (const MediaLoadRequest& request, CancelFlag cancel) {
        *loadsOfBad += request.path == bad ? 1 : 0;
        return vantrel::loadMedia (request, cancel);
    };
    auto session = rig.make();
    // A "RIFF" header followed by text that no decoder takes.
    ASSERT_TRUE (vantrel::testing::writeBytes (bad, "RIFF and nothing a decoder takes"));
    const auto playlist = playlistOf ("Show", { bad });
    const auto later = playlistOf ("Later", { writeTone (rig.media(), "later.wav", 0.1, 0.25f) });
    auto candidate = session->undoHistory().current();
    candidate.playlists.push_back (later);   // never opened: nothing loads its row unasked
    ASSERT_TRUE (session->commitEdit (candidate) && addAndOpen (*session, playlist));
    ASSERT_TRUE (tickUntilPrepared (*session, playlist.rows[0].id));

    // A load queued behind whatever the ticks asked for: once it is done, those are done too.
    session->mutableAudioAdapter().requestPrepare (later.rows[0].id, false);
    // Waits until the later row is loaded, which means every earlier request has finished.
    ASSERT_TRUE (tickUntil (*session, [&] { return session->audioAdapter().loadedMedia (later.rows[0].id) != nullptr; }));
    // However many ticks ran, the failed file was decoded exactly once.
    EXPECT_EQ (loadsOfBad->load(), 1);
    EXPECT_EQ (session->go().outcome, SinkAnswer::refused);
    // The refused GO's alert shows the load error stored with that media.
    EXPECT_EQ (session->alertText(), session->audioAdapter().loadedMedia (playlist.rows[0].id)->error);
}
} // namespace
