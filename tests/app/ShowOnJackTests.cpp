// A show run headless on a private JACK server: only the coordinator's operations and its ticks
// play it, and a JACK client of the test's own hears the program. Every file of a show is a sine
// of its own frequency, so each stretch of the capture tells which media sound and how loud.
#include "SessionTestSupport.h"

#include "support/JackCaptureClient.h"
#include "support/JackDummyServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>

namespace
{
using orvane::audio::GoKind;
using orvane::audio::SinkAnswer;
using vantrel::SessionCoordinator;
using vantrel::testing::ja;
using namespace vantrel::test;

const vantrel::OutputDeviceSettings jackSystem { "JACK", "system", "JACK:system", 0.0, 0, 0 };
constexpr double rate = 48000.0;
/** After an operation: the server's block, the master stage's delay and a gain ramp lie inside. */
constexpr std::size_t settleFrames = 4800;
/** Heard per stretch, and the least a stretch needs to be judged. */
constexpr std::size_t heardFrames = 9600;
constexpr std::size_t leastJudged = 4800;
/** Kept off both ends of a stretch whose sound ends by itself. */
constexpr std::size_t guardFrames = 2400;
constexpr double forever = 1.0e9;

double gainOf (double dB)  { return std::pow (10.0, dB / 20.0); }

/** A file of the show: a sine at `frequency` (a multiple of 100 Hz) through its steps. */
struct Tone
{
    std::string name;
    double frequency;
    std::vector<ToneStep> steps;
};

/** A tone heard in a stretch, at its amplitude at the output. */
struct Heard
{
    std::string tone;
    double amplitude;
};

/** A stretch of one capture: `start` is where the operation began, [begin, end) is judged. */
struct Stretch
{
    std::size_t capture = 0;
    std::size_t start = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

/** One attempt at a scripted part of a show: a fresh profile, a coordinator on the JACK output
    and the captures that heard it. What a stretch should hold is judged once the attempt is known
    to be whole: no capture lost a JACK cycle and no stretch was cut too short by a test thread
    that a busy machine starved. */
class Show
{
public:
    SessionRig rig;
    ManualClock deviceClock;   // the adapter's reopen and stall clock: moves only when told
    std::unique_ptr<SessionCoordinator> session;
    std::vector<std::unique_ptr<JackCaptureClient>> captures;
    std::map<std::string, std::string> rowIds;
    std::vector<std::string> unjudged;

    /** Writes the tones, the device choice and the playlist (row gains by tone name), then starts
        the coordinator on the JACK output and listens to it. */
    void open (const std::vector<Tone>& showTones, const std::vector<std::string>& rows,
               const std::map<std::string, float>& rowGainsDb = {})
    {
        tones = showTones;
        for (const auto& tone : tones)
            ASSERT_TRUE (writeToneSteps (rig.media(), tone.name + ".wav", tone.steps, tone.frequency).existsAsFile())
                << tone.name;
        ASSERT_TRUE (vantrel::writeOutputDeviceSettings (rig.deviceFile(), jackSystem).ok);
        // Frozen: a server starved for a moment is not taken for a stalled device. Given before
        // the coordinator opens the device: a server that shows its connections late starts the
        // wait for them on this clock.
        rig.options.deviceClock = deviceClock.function();
        session = rig.make (true);
        // A server starved right after it answered can refuse the first client: the output then
        // opens again by itself at a later tick, as it does for an operator.
        ASSERT_TRUE (waitUntil ([&] { return session->isOutputOpen(); }, [&] {
            deviceClock.advance (1000);
            session->tick();
        }, patienceMs, 10)) << session->statusText();

        std::vector<juce::File> files;
        for (const auto& name : rows)
            files.push_back (file (name));
        auto playlist = playlistOf ("show", files);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            rowIds[rows[i]] = playlist.rows[i].id;
            if (const auto gain = rowGainsDb.find (rows[i]); gain != rowGainsDb.end())
                playlist.rows[i].gainDb = gain->second;
        }
        ASSERT_TRUE (addAndOpen (*session, playlist));
        // Every row ready before the show: a row that follows its MAIN by itself starts at once.
        for (const auto& name : rows)
            ASSERT_NO_FATAL_FAILURE (prepared (row (name)));
        ASSERT_NO_FATAL_FAILURE (listen());
    }

    /** A new capture of the program's output (after a server restart, the old one is gone). */
    void listen()
    {
        captures.push_back (std::make_unique<JackCaptureClient> (2, 40 * 48000));
        auto& capture = *captures.back();
        ASSERT_TRUE (capture.open ("vantrel-show")) << capture.lastError();
        ASSERT_TRUE (capture.connectFrom (JackCaptureClient::programClientName)) << capture.lastError();
        capture.start();
    }

    juce::File file (const std::string& tone) const  { return rig.media().getChildFile (juce::String (tone) + ".wav"); }
    const std::string& row (const std::string& tone)  { return rowIds.at (tone); }
    std::size_t heardSoFar() const  { return captures.back()->framesCaptured(); }

    /** Ticks as the program's timer does while the capture grows by `frames`. */
    void hold (std::size_t frames)
    {
        ASSERT_TRUE (captures.back()->waitForFrames (heardSoFar() + frames, patienceMs, [this] { session->tick(); }))
            << "the capture stopped growing; " << describeDevice (session->mutableAudioAdapter());
    }

    template <typename Condition>
    void tickUntil (Condition condition, const char* what)
    {
        ASSERT_TRUE (vantrel::test::tickUntil (*session, condition)) << what << "; " << describeDevice (session->mutableAudioAdapter());
    }

    void prepared (const std::string& key)
    {
        ASSERT_TRUE (tickUntilPrepared (*session, key)) << key;
        ASSERT_NE (session->audioAdapter().loadedMedia (key)->pcm, nullptr) << session->audioAdapter().loadedMedia (key)->error;
    }

    /** Runs the operation and holds on: the stretch heard once it settled. A sound that ends by
        itself `lastsSeconds` after `since` (the start of this operation unless given) bounds it. */
    Stretch after (const std::function<void()>& operation, double lastsSeconds = forever,
                   std::size_t since = std::numeric_limits<std::size_t>::max())
    {
        Stretch stretch;
        stretch.capture = captures.size() - 1;
        stretch.start = heardSoFar();
        operation();
        stretch.begin = heardSoFar() + settleFrames;
        hold (settleFrames + heardFrames);
        stretch.end = heardSoFar();
        if (lastsSeconds < forever)
        {
            const auto from = since != std::numeric_limits<std::size_t>::max() ? since : stretch.start;
            stretch.end = std::min (stretch.end, from + (std::size_t) (lastsSeconds * rate) - guardFrames);
        }
        return stretch;
    }

    /** What the stretch must hold: these tones at these amplitudes, every other tone of the show
        absent, nothing else (the level is the sum of the tones'); nothing at all when empty. */
    void expect (const Stretch& stretch, std::vector<Heard> heard, std::string label)
    {
        if (stretch.end < stretch.begin + leastJudged)
            unjudged.push_back (label);
        checks.push_back ({ stretch, std::move (heard), std::move (label) });
    }

    int lostCycles() const
    {
        int lost = 0;
        for (const auto& capture : captures)
            lost += capture->skipped();
        return lost;
    }

    bool whole() const  { return lostCycles() == 0 && unjudged.empty(); }

    void judge() const
    {
        for (const auto& check : checks)
        {
            const auto frames = captures[check.stretch.capture]->stereoFrames();
            const auto begin = check.stretch.begin;
            const auto end = begin + judgedFrames (begin, check.stretch.end);
            ASSERT_LE (end, frames.left.size()) << check.label;
            for (const auto* channel : { &frames.left, &frames.right })
            {
                const auto side = channel == &frames.left ? " (left)" : " (right)";
                if (check.heard.empty())
                {
                    double peak = 0.0;
                    for (auto i = begin; i < end; ++i)
                        peak = std::max (peak, (double) std::abs ((*channel)[i]));
                    EXPECT_LT (peak, 1.0e-5) << check.label << side << ": sound where silence was due";
                    continue;
                }
                double power = 0.0, expectedPower = 0.0;
                for (auto i = begin; i < end; ++i)
                    power += (double) (*channel)[i] * (*channel)[i];
                for (const auto& tone : tones)
                {
                    double expected = 0.0;
                    for (const auto& h : check.heard)
                        if (h.tone == tone.name)
                            expected = h.amplitude;
                    expectedPower += expected * expected / 2.0;
                    EXPECT_NEAR (toneAmplitude (*channel, begin, end, tone.frequency), expected, 0.01 * expected + 5.0e-4)
                        << check.label << side << ": tone " << tone.name;
                }
                const auto level = std::sqrt (power / (double) (end - begin));
                EXPECT_NEAR (level, std::sqrt (expectedPower), 0.01 * std::sqrt (expectedPower) + 5.0e-4)
                    << check.label << side << ": a sound that is none of the show's tones";
            }
        }
    }

private:
    struct Check
    {
        Stretch stretch;
        std::vector<Heard> heard;
        std::string label;
    };

    std::vector<Tone> tones;
    std::vector<Check> checks;
};

class ShowOnJackTest : public ::testing::Test
{
protected:
    static constexpr int attempts = 5;
    JackDummyServer server;

    void SetUp() override
    {
        if (! JackDummyServer::installed())
            GTEST_SKIP() << "jackd is not installed (/usr/bin/jackd)";
        server.synchronous = true;
        ASSERT_TRUE (server.start()) << server.lastError();
    }

    /** Plays the script on fresh shows until one attempt is whole, then judges what it heard. */
    void perform (const std::function<void (Show&)>& script)
    {
        for (int attempt = 1; attempt <= attempts; ++attempt)
        {
            Show show;
            script (show);
            if (HasFatalFailure())
                return;
            if (show.whole())
            {
                RecordProperty ("attemptsRedone", attempt - 1);
                show.judge();
                return;
            }
            std::printf ("show %d lost %d JACK cycles and %zu stretches to a starved thread; played again\n", attempt,
                         show.lostCycles(), show.unjudged.size());
        }
        FAIL() << "no attempt of the show was heard whole";
    }
};

TEST_F (ShowOnJackTest, GoStepsThroughThePlaylistHandsOverEndsAndStops)
{
    perform ([] (Show& show) {
        const auto b = 0.24 * gainOf (-6.0);   // row gain -6 dB
        ASSERT_NO_FATAL_FAILURE (show.open ({ { "a", 300.0, { { 6.0, 0.10f } } },
                                              { "b", 500.0, { { 1.0, 0.24f } } },
                                              { "c", 700.0, { { 6.0, 0.16f } } },
                                              { "d", 1100.0, { { 6.0, 0.12f } } } },
                                            { "a", "b", "c", "d" }, { { "b", -6.0f } }));
        auto& session = *show.session;
        show.expect (show.after ([] {}), {}, "before the first GO");

        ASSERT_EQ (session.cueState().ready, show.row ("a"));
        auto go = session.go();
        ASSERT_EQ (go.kind, GoKind::fromSilence);
        ASSERT_EQ (go.outcome, SinkAnswer::accepted);
        EXPECT_EQ (session.lastStatus(), ja ("GO"));
        show.expect (show.after ([] {}), { { "a", 0.10 } }, "GO of the first row");

        // READY moved on by itself; the next GO hands MAIN over to OUTGOING.
        ASSERT_EQ (session.cueState().ready, show.row ("b"));
        show.expect (show.after ([&] { go = session.go(); }, 1.0), { { "a", 0.10 }, { "b", b } }, "hand-over");
        EXPECT_EQ (go.kind, GoKind::handOver);
        EXPECT_EQ (session.cueState().outgoing, show.row ("a"));

        // MAIN's end with AUTO READY on: OUTGOING stops with it and READY waits.
        show.tickUntil ([&] { return ! session.cueState().main && ! session.cueState().outgoing; }, "MAIN never ended");
        EXPECT_EQ (session.cueState().previousMain, show.row ("b"));
        EXPECT_EQ (session.cueState().ready, show.row ("c"));
        EXPECT_EQ (session.goCount(), 2u);
        show.expect (show.after ([] {}), {}, "after MAIN's end with AUTO READY on");

        // AUTO READY off: a READY chosen by step back follows its MAIN by itself.
        session.toggleAutoReady();
        ASSERT_TRUE (session.moveReady (-1));
        ASSERT_EQ (session.cueState().ready, show.row ("b"));
        show.expect (show.after ([&] { go = session.go(); }, 1.0), { { "b", b } }, "GO of the row stepped back to");
        EXPECT_EQ (go.kind, GoKind::fromSilence);
        EXPECT_EQ (session.cueState().ready, show.row ("c"));
        show.tickUntil ([&] { return session.cueState().main == show.row ("c"); }, "READY did not follow MAIN's end");
        EXPECT_EQ (session.goCount(), 4u);
        show.expect (show.after ([] {}), { { "c", 0.16 } }, "READY started by MAIN's end with AUTO READY off");

        show.expect (show.after ([&] { go = session.go(); }), { { "c", 0.16 }, { "d", 0.12 } }, "second hand-over");
        EXPECT_EQ (go.kind, GoKind::handOver);

        show.expect (show.after ([&] { session.stop (true); }), { { "c", 0.16 } }, "MAIN STOP");
        EXPECT_EQ (session.lastStatus(), ja ("STOP"));
        EXPECT_FALSE (session.cueState().main);
        show.expect (show.after ([&] { session.stop (false); }), {}, "OUT STOP");
        EXPECT_FALSE (session.cueState().outgoing);
        EXPECT_FALSE (session.needsQuitConfirmation());
    });
}

TEST_F (ShowOnJackTest, PauseSeekRepeatAndAutoCueMoveWhatIsHeard)
{
    perform ([] (Show& show) {
        // "e" is quieter in its first second; "g" begins with half a second of silence.
        ASSERT_NO_FATAL_FAILURE (show.open ({ { "e", 300.0, { { 1.0, 0.10f }, { 9.0, 0.20f } } },
                                              { "g", 700.0, { { 0.5, 0.0f }, { 5.5, 0.12f } } },
                                              { "f", 500.0, { { 1.0, 0.15f } } } },
                                            { "e", "g", "f" }));
        auto& session = *show.session;
        auto voice = [&] { return session.mutableAudioAdapter().voiceStatus (1); };
        session.go();
        ASSERT_EQ (session.cueState().main, show.row ("e"));
        show.tickUntil ([&] { return voice().position > (std::int64_t) (1.2 * rate); },
                        "MAIN did not reach its second part");
        show.expect (show.after ([] {}), { { "e", 0.20 } }, "second part of MAIN");

        show.expect (show.after ([&] { session.seekMain (-5.0, false); }, 1.0), { { "e", 0.10 } }, "seek back to the start");
        show.expect (show.after ([&] { session.seekMain (2.0, false); }), { { "e", 0.20 } }, "seek forward");
        EXPECT_EQ (session.lastStatus(), ja ("MAINの再生位置を移動しました"));

        show.expect (show.after ([&] { session.togglePause(); }), {}, "PAUSE");
        EXPECT_TRUE (session.cueState().paused);
        const auto held = voice().position;
        show.hold (heardFrames);
        EXPECT_EQ (voice().position, held);
        show.expect (show.after ([&] { session.togglePause(); }), { { "e", 0.20 } }, "PAUSE again resumes");
        EXPECT_EQ (session.lastStatus(), ja ("再開しました"));
        EXPECT_GT (voice().position, held);
        show.expect (show.after ([&] { session.stop (true); }), {}, "MAIN STOP");

        // REPEAT ONE with AUTO READY off plays the last row again; REPEAT ALL then wraps to the first.
        session.toggleAutoReady();
        session.cycleRepeat();
        ASSERT_TRUE (session.selectReady (show.row ("f")));
        const auto firstGo = show.after ([&] { session.go(); }, 1.0);
        show.expect (firstGo, { { "f", 0.15 } }, "GO under REPEAT ONE");
        EXPECT_EQ (session.cueState().ready, show.row ("f"));
        const auto firstToken = session.cueState().mainGeneration;
        show.tickUntil ([&] { return session.cueState().mainGeneration > firstToken; }, "REPEAT ONE did not start the row again");
        EXPECT_EQ (session.cueState().main, show.row ("f"));
        // Each play of the row lasts a second: the second one ends two seconds after the GO at the earliest.
        show.expect (show.after ([] {}, 2.0, firstGo.start), { { "f", 0.15 } }, "the row again");
        session.cycleRepeat();
        EXPECT_EQ (session.cueState().ready, show.row ("e"));
        show.tickUntil ([&] { return session.cueState().main == show.row ("e"); }, "REPEAT ALL did not wrap to the first row");
        show.expect (show.after ([] {}, 3.0, firstGo.start), { { "e", 0.10 } }, "REPEAT ALL wrapped");
        show.expect (show.after ([&] { session.stop (true); }), {}, "MAIN STOP");

        // AUTO CUE off starts at the file's first frame: its silence is heard first.
        session.cycleRepeat();
        session.toggleAutoCue();
        EXPECT_FALSE (session.audioAdapter().autoCue());
        ASSERT_TRUE (session.selectReady (show.row ("g")));
        show.expect (show.after ([&] { session.go(); }, 0.5), {}, "AUTO CUE OFF: the lead-in");
        show.tickUntil ([&] { return voice().position > (std::int64_t) (0.6 * rate); }, "MAIN did not pass its lead-in");
        show.expect (show.after ([] {}), { { "g", 0.12 } }, "AUTO CUE OFF: after the lead-in");
        show.expect (show.after ([&] { session.stop (true); }), {}, "MAIN STOP");
        session.toggleAutoCue();
        ASSERT_TRUE (session.selectReady (show.row ("g")));
        show.expect (show.after ([&] { session.go(); }), { { "g", 0.12 } }, "AUTO CUE ON skips the lead-in");
    });
}

TEST_F (ShowOnJackTest, PadsSoundOverTheTrackAcrossBanksMuteAndStop)
{
    perform ([] (Show& show) {
        // "p1" is louder in its first second, so a retrigger is heard.
        ASSERT_NO_FATAL_FAILURE (show.open ({ { "a", 300.0, { { 12.0, 0.10f } } },
                                              { "p1", 1300.0, { { 1.0, 0.06f }, { 9.0, 0.03f } } },
                                              { "p2", 1700.0, { { 10.0, 0.09f } } },
                                              { "p3", 1900.0, { { 10.0, 0.07f } } } },
                                            { "a" }));
        auto& session = *show.session;
        session.assignPad (1, 1, show.file ("p1"));
        session.assignPad (1, 2, show.file ("p2"));
        session.assignPad (2, 1, show.file ("p3"));
        show.tickUntil ([&] {
            return ! session.catalogState().pads[0].asset.empty() && ! session.catalogState().pads[1].asset.empty()
                && ! session.catalogState().pads[9].asset.empty();
        }, "the pads were not assigned");
        ASSERT_TRUE (session.setPadGain (1, 2, -6.0f));
        const auto p2 = 0.09 * gainOf (-6.0);

        show.expect (show.after ([&] { session.go(); }), { { "a", 0.10 } }, "the track alone");

        ASSERT_TRUE (session.selectPadBank (2));
        ASSERT_NO_FATAL_FAILURE (show.prepared (vantrel::padMediaKey (2, 1)));
        show.expect (show.after ([&] { session.triggerPad (1); }), { { "a", 0.10 }, { "p3", 0.07 } }, "pad 1 of bank 2");
        EXPECT_EQ (session.lastStatus(), ja ("PAD 1"));

        ASSERT_TRUE (session.selectPadBank (1));
        ASSERT_NO_FATAL_FAILURE (show.prepared (vantrel::padMediaKey (1, 2)));
        ASSERT_NO_FATAL_FAILURE (show.prepared (vantrel::padMediaKey (1, 1)));
        show.expect (show.after ([&] { session.triggerPad (2); }), { { "a", 0.10 }, { "p3", 0.07 }, { "p2", p2 } },
                     "pad 2 of bank 1 at its gain beside bank 2's pad");
        show.expect (show.after ([&] { session.triggerPad (1); }, 1.0),
                     { { "a", 0.10 }, { "p3", 0.07 }, { "p2", p2 }, { "p1", 0.06 } }, "pad 1 of bank 1");
        show.tickUntil ([&] { return session.mutableAudioAdapter().voiceStatus (2).position > (std::int64_t) (1.1 * rate); },
                        "pad 1 did not reach its second part");
        show.expect (show.after ([] {}), { { "a", 0.10 }, { "p3", 0.07 }, { "p2", p2 }, { "p1", 0.03 } },
                     "pad 1 in its second part");

        const auto retrigger = show.after ([&] { session.triggerPad (1); }, 1.0);
        show.expect (retrigger, { { "a", 0.10 }, { "p3", 0.07 }, { "p2", p2 }, { "p1", 0.06 } }, "pad 1 retriggered");
        ASSERT_EQ (session.padTriggerState().triggers.size(), 3u);
        EXPECT_EQ (session.padTriggerState().triggers[2].retriggers, 1);

        show.expect (show.after ([&] { session.setPadMute (true); }), { { "a", 0.10 } }, "PAD MUTE");
        show.expect (show.after ([&] { session.setPadMute (false); }, 1.0, retrigger.start),
                     { { "a", 0.10 }, { "p3", 0.07 }, { "p2", p2 }, { "p1", 0.06 } }, "PAD MUTE off");

        show.expect (show.after ([&] { session.stopAllPads(); }), { { "a", 0.10 } }, "stop all pads");
        EXPECT_EQ (session.lastStatus(), ja ("PADをすべて停止しました"));
        EXPECT_TRUE (session.padTriggerState().triggers.empty());
        show.expect (show.after ([&] { session.stop (true); }), {}, "MAIN STOP");
    });
}

TEST_F (ShowOnJackTest, ALostServerPausesTheShowAndMainResumesWhereItStoppedWhenTheServerReturns)
{
    perform ([this] (Show& show) {
        ASSERT_NO_FATAL_FAILURE (show.open ({ { "m", 300.0, { { 1.0, 0.10f }, { 11.0, 0.20f } } },
                                              { "p1", 1300.0, { { 10.0, 0.06f } } },
                                              { "p2", 1700.0, { { 10.0, 0.09f } } } },
                                            { "m" }));
        auto& session = *show.session;
        session.assignPad (1, 1, show.file ("p1"));
        session.assignPad (1, 2, show.file ("p2"));
        show.tickUntil ([&] { return ! session.catalogState().pads[0].asset.empty() && ! session.catalogState().pads[1].asset.empty(); },
                        "the pads were not assigned");
        ASSERT_NO_FATAL_FAILURE (show.prepared (vantrel::padMediaKey (1, 1)));
        ASSERT_NO_FATAL_FAILURE (show.prepared (vantrel::padMediaKey (1, 2)));
        session.go();
        session.triggerPad (1);
        session.triggerPad (2);
        ASSERT_EQ (session.padTriggerState().triggers.size(), 2u);
        show.tickUntil ([&] { return session.mutableAudioAdapter().voiceStatus (1).position > (std::int64_t) (1.2 * rate); },
                        "MAIN did not reach its second part");
        show.expect (show.after ([] {}), { { "m", 0.20 }, { "p1", 0.06 }, { "p2", 0.09 } }, "MAIN and two pads");

        show.captures.back()->close();
        server.stop();
        show.tickUntil ([&] { return session.lastStatus() == ja ("出力先が切断されました。安全Pause退避しました"); },
                        "the loss was not reported");
        EXPECT_FALSE (session.isOutputOpen());
        EXPECT_EQ (session.statusText(),
                   ja ("OUT: 出力先なし — ") + ja ("出力先が切断されました。プレイリストは一時停止、PADは停止しました"));
        EXPECT_TRUE (session.statusIsWarning());
        EXPECT_EQ (session.cueState().main, show.row ("m"));
        EXPECT_TRUE (session.cueState().paused);
        EXPECT_TRUE (session.padTriggerState().triggers.empty());
        EXPECT_TRUE (session.laneInfo (1).paused);
        const auto held = session.mutableAudioAdapter().voiceStatus (1).position;
        EXPECT_GT (held, (std::int64_t) (1.2 * rate));

        // The same server again: the output comes back by itself, the show still paused.
        ASSERT_TRUE (server.start()) << server.lastError();
        ASSERT_TRUE (waitUntil ([&] { return session.isOutputOpen(); }, [&] {
            show.deviceClock.advance (1000);   // every tick may try to open again
            session.tick();
        }, patienceMs, 10)) << describeDevice (session.mutableAudioAdapter());
        EXPECT_EQ (session.lastStatus(), ja ("出力先を復旧しました。再開: ") + "Space");
        EXPECT_FALSE (session.statusIsWarning()) << session.statusText();
        EXPECT_TRUE (session.cueState().paused);
        EXPECT_EQ (session.mutableAudioAdapter().voiceStatus (1).position, held);
        ASSERT_NO_FATAL_FAILURE (show.listen());
        show.expect (show.after ([] {}), {}, "paused after the return");
        EXPECT_EQ (session.mutableAudioAdapter().voiceStatus (1).position, held);

        show.expect (show.after ([&] { session.togglePause(); }), { { "m", 0.20 } }, "PAUSE resumes MAIN where it stopped");
        EXPECT_FALSE (session.cueState().paused);
        EXPECT_EQ (session.cueState().main, show.row ("m"));
        EXPECT_GT (session.mutableAudioAdapter().voiceStatus (1).position, held);
    });
}
} // namespace
