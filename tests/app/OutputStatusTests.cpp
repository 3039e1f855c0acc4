// What the status line and the master meter say about the output while it is late, lost, coming
// back, being switched, or not found at a first start: stand-in devices on the test's own clock.
#include "SessionTestSupport.h"

#include "support/EnvironmentVariable.h"

#include <gtest/gtest.h>

namespace
{
using vantrel::testing::ja;
using namespace vantrel::test;

/** A coordinator on the stand-in "Desk"; reopens and connection waits run on `device`. */
struct OutputRig : StandInSessionRig
{
    ManualClock device;
    std::unique_ptr<vantrel::SessionCoordinator> session;

    void start()  { options.deviceClock = device.function(); session = make (true); }
    /** Ticks until the condition holds; the device clock moves only while no output runs (a
        starved device thread is not taken for a stalled one). */
    template <typename Condition>
    bool tickOn (Condition condition)
    {
        return waitUntil (condition, [this] {
            if (! session->isOutputOpen())
                device.advance (100);
            session->tick();
        }, patienceMs, 2);
    }
    float peak() const  { return std::max (session->masterMeters().outputPeakLeftDb, session->masterMeters().outputPeakRightDb); }
};

TEST (OutputStatus, TheLineAndTheMeterSayWhatHappensToTheOutput)
{
    const std::pair<const char*, std::function<void (OutputRig&)>> cases[] {
        { "a start whose channels connect late has lost nothing", [] (OutputRig& rig) {
              rig.desk->partialOpens = 1;   // a busy server shows the connections a second late
              rig.start();
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->isOutputOpen(); })) << rig.session->statusText();
              EXPECT_EQ (rig.session->statusText(), ja ("Vantrel! · 準備完了"));
          } },
        { "a lost output lets the meter fall; its return says that Space resumes", [] (OutputRig& rig) {
              rig.start();
              const auto playlist = playlistOf ("Show", { writeTone (rig.media(), "a.wav", 60.0, 0.5f) });
              ASSERT_TRUE (addAndOpen (*rig.session, playlist) && tickUntilPrepared (*rig.session, playlist.rows[0].id));
              ASSERT_EQ (rig.session->go().outcome, orvane::audio::SinkAnswer::accepted);
              ASSERT_TRUE (rig.tickOn ([&] { return rig.peak() > -7.0f; }));   // -6 dBFS
              rig.desk->fail = true;
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->lastStatus() == ja ("出力先が切断されました。安全Pause退避しました"); }));
              rig.outputs.remove ("Desk");
              const auto before = rig.peak();
              rig.session->tick();
              rig.device.advance (3000);   // as in silence: 24 dB a second
              rig.session->tick();
              EXPECT_LT (rig.peak(), before - 60.0f);

              rig.outputs.add ("Desk");
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->isOutputOpen(); })) << rig.session->statusText();
              rig.clock.advance (vantrel::SessionCoordinator::statusShowMs);
              EXPECT_TRUE (rig.session->cueState().paused);
              EXPECT_EQ (rig.session->statusText(), ja ("出力先を復旧しました。再開: Space"));
          } },
        { "a change that never connects, with the output before it gone", [] (OutputRig& rig) {
              rig.outputs.add ("Stage")->partialOpens = 1000;
              rig.start();
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->canChangeOutput(); }));
              rig.outputs.remove ("Desk");
              ASSERT_TRUE (rig.session->applyOutputDevice ({ "Stand-in", "Stage", "Stand-in:Stage", 0.0, 0, 0 }));
              EXPECT_EQ (rig.session->statusText(), ja ("出力先を切り替えています: Stage — JACKが出力チャンネルを接続するのを待っています"));
              ASSERT_TRUE (rig.tickOn ([&] { return rig.session->alertText().isNotEmpty(); })) << rig.session->statusText();
              const auto line = rig.session->statusText();
              EXPECT_TRUE (line.startsWith (ja ("選択した出力先で再生できませんでした: Stage — 出力チャンネルを接続できませんでした"))) << line;
              EXPECT_TRUE (line.endsWith (ja ("OUT: 出力先なし — 指定された出力先がありません"))) << line;
          } },
        { "a first start whose JACK server answered but could not be asked", [] (OutputRig& rig) {
              // JACK's type lists a client; the question which clients take audio goes to a
              // server that is not there. ALSA offers nothing.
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
    for (const auto& [name, run] : cases)
    {
        SCOPED_TRACE (name);
        OutputRig rig;
        run (rig);
    }
}
} // namespace
