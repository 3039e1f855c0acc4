// What the status line and the master meter say about the output while it is late, lost, coming
// back, being switched, or not found at a first start: stand-in devices on the test's own clock.
#include "SessionTestSupport.h"

#include "support/EnvironmentVariable.h"

#include <gtest/gtest.h>

namespace
{
using vantrel::SessionCoordinator;
using vantrel::testing::ja;
using namespace vantrel::test;

const vantrel::OutputDeviceSettings stage { "Stand-in", "Stage", "Stand-in:Stage", 0.0, 0, 0 };
const char* const lostText = "出力先が切断されました。安全Pause退避しました";
const char* const restoredText = "出力先を復旧しました。再開: ";

/** A coordinator on a stand-in "Desk" whose reopen waits and JACK-like connection waits run on
    `device`, the test's clock. */
struct OutputRig : StandInSessionRig
{
    ManualClock device;
    std::unique_ptr<SessionCoordinator> session;

    void start()
    {
        options.deviceClock = device.function();
        session = make (true);
    }
    /** Ticks until the condition holds; while no output runs the device clock moves 100 ms a
        tick (never while one runs: a starved device thread is not taken for a stalled one). */
    template <typename Condition>
    bool tickOn (Condition condition)
    {
        return waitUntil (condition, [this] {
            if (! session->isOutputOpen())
                device.advance (100);
            session->tick();
        }, patienceMs, 2);
    }
    /** A track of a -6 dBFS tone, playing. */
    bool play()
    {
        const auto playlist = playlistOf ("Show", { writeTone (media(), "a.wav", 60.0, 0.5f) });
        return addAndOpen (*session, playlist) && tickUntilPrepared (*session, playlist.rows[0].id)
            && session->go().outcome == orvane::audio::SinkAnswer::accepted
            && tickOn ([this] { return session->masterMeters().outputPeakLeftDb > -7.0f; });
    }
    float meterPeak() const
    {
        const auto meters = session->masterMeters();
        return std::max (meters.outputPeakLeftDb, meters.outputPeakRightDb);
    }
};

struct OutputCase
{
    const char* name;
    std::function<void (OutputRig&)> run;
};

TEST (OutputStatus, TheLineAndTheMeterSayWhatHappensToTheOutput)
{
    const OutputCase cases[] {
        { "a start whose channels connect late has lost nothing", [] (OutputRig& rig) {
              rig.desk->partialOpens = 1;   // a busy server shows the connections a second late
              rig.start();
              ASSERT_TRUE (rig.session->audioAdapter().isConnectingOutput());
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->isOutputOpen(); })) << rig.session->statusText();
              EXPECT_TRUE (rig.session->lastStatus().isEmpty()) << rig.session->lastStatus();
              EXPECT_EQ (rig.session->statusText(), ja ("Vantrel! · 準備完了"));
          } },
        { "a lost output lets the meter fall; its return says that Space resumes", [] (OutputRig& rig) {
              rig.start();
              ASSERT_TRUE (rig.play()) << rig.session->statusText();
              rig.desk->fail = true;
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->lastStatus() == ja (lostText); }));
              rig.outputs.remove ("Desk");
              // Nothing goes out: the meter falls as in silence (24 dB a second).
              const auto before = rig.meterPeak();
              rig.session->tick();
              rig.device.advance (3000);
              rig.session->tick();
              EXPECT_LT (rig.meterPeak(), before - 60.0f) << "held at " << rig.meterPeak() << " dBFS";
              EXPECT_GT (rig.meterPeak(), -121.0f);

              rig.outputs.add ("Desk");
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->isOutputOpen(); })) << rig.session->statusText();
              ASSERT_TRUE (rig.session->cueState().paused);
              rig.clock.advance (SessionCoordinator::statusShowMs);
              EXPECT_EQ (rig.session->statusText(), ja (restoredText) + "Space");
              rig.session->togglePause();
              EXPECT_FALSE (rig.session->cueState().paused);
              EXPECT_NE (rig.session->statusText(), ja (restoredText) + "Space");
          } },
        { "a change that never connects, with the output before it gone", [] (OutputRig& rig) {
              rig.outputs.add ("Stage")->partialOpens = 1000;
              rig.start();
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->canChangeOutput(); }));
              rig.outputs.remove ("Desk");
              ASSERT_TRUE (rig.session->applyOutputDevice (stage)) << rig.session->outputMessage();
              EXPECT_EQ (rig.session->statusText(),
                         ja ("出力先を切り替えています: Stage — JACKが出力チャンネルを接続するのを待っています"));
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->alertText().isNotEmpty(); })) << rig.session->statusText();
              const auto line = rig.session->statusText();
              EXPECT_TRUE (line.startsWith (ja ("選択した出力先で再生できませんでした: Stage — 出力チャンネルを接続できませんでした")))
                  << line;
              EXPECT_TRUE (line.endsWith (ja ("OUT: 出力先なし — 指定された出力先がありません"))) << line;
          } },
        { "a first start whose JACK server answered but could not be asked", [] (OutputRig& rig) {
              // JACK's type lists a client, but the question which clients take audio goes to a
              // server that is not there; ALSA offers nothing.
              ASSERT_TRUE (vantrel::platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER",
                                                                      "vantrel-nobody-" + juce::Uuid().toString().toStdString()));
              ASSERT_TRUE (rig.deviceFile().deleteFile());
              rig.options.createDeviceType = [&rig] (const juce::String& kind) {
                  return kind == "JACK" ? rig.outputs.create (StandInType::typeName) : nullptr;
              };
              rig.start();
              EXPECT_EQ (rig.session->statusText(),
                         ja ("OUT: 出力先なし — JACKサーバーは応答しましたが、音声を受け取るクライアントを問い合わせられませんでした。ALSAに既定の出力先がありません"));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputRig rig;
        c.run (rig);
    }
}
} // namespace
