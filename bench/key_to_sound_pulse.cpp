// From the GO key to the first sound on a PulseAudio desktop, on the real program: the shipped main
// program on a private X server (Xvfb) and a private PulseAudio daemon with a null sink, started with
// no "device.json" (a first start: ALSA's default, PulseAudio's ALSA plug-in, with the driver's
// default buffer), over a saved show of a 40-row playlist whose rows are one 60 s tone with a loud
// first sample (sox -R). The bench records the sink's monitor with parecord (20 ms fragments) and
// stamps every piece of the recording as it arrives on the monotonic clock; each trial stamps the
// moment just before the Return key goes to the X server with XTEST, and the first sample above
// -60 dBFS is placed at its piece's arrival less the frames after it. The figure thus also holds
// the daemon's way to its monitor and the recording's fragment (about 20 ms), so it is an upper
// bound of what the loudspeaker would give. Between trials the new MAIN is stopped (F5, bound to
// MAIN STOP), silence is waited for and the READY lane is waited for until it shows its row
// prepared, so every GO starts a prepared row from silence.
// Printed: median, p95 and max, and the program's buffer and output latency from its
// "audio-diagnostics.json"; bench_key_to_sound gives the same figures on JACK.
// Usage: bench_key_to_sound_pulse [--trials=N] [--program=PATH]   (default 10 trials, about 40 s;
//        other arguments, such as the benchmark library's, are ignored)

#include "BenchArguments.h"
#include "BenchTiming.h"
#include "audio/output/OutputDeviceSettingsFile.h"
#include "platform/ChildProcess.h"
#include "tests/app/ProgramRig.h"
#include "tests/app/PulseTestServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace vantrel;
using namespace vantrel::program_test;

constexpr int rate = 48000;
constexpr int showRows = 40;
constexpr float threshold = 0.001f;          // -60 dBFS
constexpr double toneSeconds = 60.0;
constexpr int soundWaitMs = 5000;            // a GO not heard by then was refused
constexpr std::size_t silentFrames = 4800;   // 100 ms below the threshold: the show is silent

bool fail (const std::string& why)
{
    std::printf ("bench_key_to_sound_pulse: %s\n", why.c_str());
    return false;
}

/** The sink's monitor as parecord hears it: the left channel, and when each frame arrived. */
class SinkCapture
{
public:
    ~SinkCapture()  { stop(); }

    bool start (const std::string& server)
    {
        if (! recorder.start ("/usr/bin/parecord", { "--device=null.monitor", "--rate=48000", "--channels=2",
                                                     "--format=float32le", "--latency-msec=20", "--raw" },
                              { "PULSE_SERVER=" + server }))
            return false;
        reader = std::thread ([this] {
            std::string bytes;
            while (recorder.readOutput (bytes, 200) || ! bytes.empty())
            {
                const auto arrived = Clock::now();
                const auto frames = bytes.size() / (2 * sizeof (float));
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    for (std::size_t i = 0; i < frames; ++i)
                    {
                        float left = 0.0f;
                        std::memcpy (&left, bytes.data() + i * 2 * sizeof (float), sizeof (float));
                        samples.push_back (left);
                    }
                    if (frames > 0)
                        pieces.push_back ({ samples.size(), arrived });
                }
                bytes.erase (0, frames * 2 * sizeof (float));
                if (stopping.load())
                    break;
            }
        });
        return true;
    }

    void stop()
    {
        stopping.store (true);
        recorder.kill();
        if (reader.joinable())
            reader.join();
        recorder.waitUntilEnded();
    }

    std::size_t frames() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return samples.size();
    }

    /** The loudest sample of [begin, end). */
    float peak (std::size_t begin, std::size_t end) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        float loudest = 0.0f;
        for (auto i = begin; i < std::min (end, samples.size()); ++i)
            loudest = std::max (loudest, std::abs (samples[i]));
        return loudest;
    }

    /** When the first sample above the threshold at or after `from` sounded, if one has arrived. */
    bool firstSound (std::size_t& from, Clock::time_point& when) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (; from < samples.size(); ++from)
            if (std::abs (samples[from]) > threshold)
                for (const auto& piece : pieces)
                    if (piece.end > from)
                        return (when = piece.arrived - std::chrono::microseconds ((long long) (1.0e6 * (double) (piece.end - from) / rate))),
                               true;
        return false;
    }

private:
    struct Piece
    {
        std::size_t end;              // frames recorded once this piece arrived
        Clock::time_point arrived;
    };
    platform::ChildProcess recorder;
    std::thread reader;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    std::vector<float> samples;
    std::vector<Piece> pieces;
};

std::string writeShow (const ProgramRig& rig)
{
    const juce::File media = rig.temp / "media";
    media.createDirectory();
    const auto tone = media.getChildFile ("Tone.wav");
    juce::ChildProcess sox;
    if (! sox.start (juce::StringArray { "/usr/bin/sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.getFullPathName(),
                                         "synth", juce::String (toneSeconds), "sine", "1000", "0", "25", "gain", "-6" })
        || ! sox.waitForProcessToFinish (capMs) || sox.getExitCode() != 0)
        return "sox could not write the show's media";
    rig.music().createDirectory();
    rig.local().createDirectory();
    SessionCoordinatorOptions options;
    options.rackOptions = test::privateRackOptions();
    SessionCoordinator session (rig.music(), rig.local().getChildFile ("device.json"), false, options);
    auto playlist = test::playlistOf ("Show", std::vector<juce::File> ((size_t) showRows, tone));
    for (size_t i = 0; i < playlist.rows.size(); ++i)
    {
        playlist.rows[i].title = "Row " + std::to_string (i + 1);
        playlist.rows[i].duration = toneSeconds;
    }
    if (! test::addAndOpen (session, playlist))
        return "the show could not be added";
    session.setZoom (0);
    auto prefs = session.currentPreferences();
    prefs.colours = { outgoingColour, mainColour, readyColour };
    for (auto& binding : prefs.keys)
        if (binding.action == "MAIN STOP")
            binding.key = vk::f1 + 4;
    if (! session.applyPreferences (prefs).ok)
        return "the preferences were not saved";
    session.persist();
    if (! session.waitForSaves() || ! session.lastSaveResult().ok)
        return "the show was not saved";
    // A first start: the program picks ALSA's default and saves its choice itself.
    rig.local().getChildFile ("device.json").deleteFile();
    return {};
}

void tap (Display* keyboard, KeyCode key)
{
    XTestFakeKeyEvent (keyboard, key, True, CurrentTime);
    XFlush (keyboard);
    XTestFakeKeyEvent (keyboard, key, False, CurrentTime);
    XFlush (keyboard);
}

bool measure (int trials, const std::string& programPath)
{
    ProgramRig rig ("bench-key-to-sound-pulse");
    rig.programPath = programPath;
    test::PulseTestServer pulse (rig.temp / "pulse", false);
    if (! pulse.start())
        return fail ("the private PulseAudio did not answer");
    std::string error;
    if (! rig.startDisplay (error))
        return fail (error);
    if (const auto why = writeShow (rig); ! why.empty())
        return fail (why);
    SinkCapture capture;
    if (! capture.start (pulse.server()))
        return fail ("parecord did not start");
    rig.extraEnvironment = { { "PULSE_SERVER", pulse.server() } };
    auto program = rig.start ("", error);
    if (program == nullptr)
        return fail (error);
    const auto window = rig.waitForWindow (mainWindowTitle);
    if (window == 0)
        return fail ("no main window; " + program->errorText().toStdString());
    Display* keyboard = XOpenDisplay (rig.server.displayName().c_str());
    if (keyboard == nullptr)
        return fail ("cannot open a connection to the X server");
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (keyboard, &event, &errorBase, &major, &minor))
        return XCloseDisplay (keyboard), fail ("the X server has no XTEST");
    const auto keyReturn = XKeysymToKeycode (keyboard, XK_Return), keyF5 = XKeysymToKeycode (keyboard, XK_F5);
    // With no window manager the keyboard follows the pointer.
    XWarpPointer (keyboard, None, (Window) window, 0, 0, 0, 0, 700, 120);
    XSync (keyboard, False);

    std::vector<double> ms;
    int refused = 0;
    juce::Random random (7);
    for (int attempt = 0; (int) ms.size() < trials && attempt < showRows - 1; ++attempt)
    {
        if (! rig.waitForReadyPrepared())
            return XCloseDisplay (keyboard), fail ("the READY lane never showed a prepared row");
        if (! waitFor ([&] {
                const auto frames = capture.frames();
                return frames > silentFrames && capture.peak (frames - silentFrames, frames) <= threshold;
            }))
            return XCloseDisplay (keyboard), fail ("the show was not silent before GO");
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (20000)));   // any moment of a block
        auto from = capture.frames();
        const auto pressed = Clock::now();
        tap (keyboard, keyReturn);
        Clock::time_point heard;
        if (waitFor ([&] { return capture.firstSound (from, heard); }, soundWaitMs, 1))
            ms.push_back (std::chrono::duration<double, std::milli> (heard - pressed).count());
        else
            ++refused;
        tap (keyboard, keyF5);
    }
    XCloseDisplay (keyboard);
    const auto diagnostics = juce::JSON::parse (rig.local().getChildFile ("audio-diagnostics.json"));
    if (ms.empty())
        return fail ("no GO was heard (" + std::to_string (refused) + " tried)");
    std::printf ("    %s, buffer %d samples, output latency %d samples (%.1f ms): %d GOs: median %.1f, p95 %.1f, max %.1f ms "
                 "(min %.1f)%s\n",
                 diagnostics["outputName"].toString().toRawUTF8(), (int) diagnostics["bufferSamples"],
                 (int) diagnostics["driverLatencySamples"], 1000.0 * (int) diagnostics["driverLatencySamples"] / rate,
                 (int) ms.size(), bench::percentile (ms, 0.5), bench::percentile (ms, 0.95),
                 *std::max_element (ms.begin(), ms.end()), *std::min_element (ms.begin(), ms.end()),
                 refused > 0 ? (" [" + std::to_string (refused) + " GOs not heard]").c_str() : "");
    std::printf ("        the program's longest gap between blocks: %lld us, callback long gaps %lld, driver xruns %lld\n",
                 (long long) (juce::int64) diagnostics.getProperty ("maxCallbackGapUs", -1),
                 (long long) (juce::int64) diagnostics.getProperty ("callbackLongGaps", -1),
                 (long long) (juce::int64) diagnostics.getProperty ("driverXruns", -1));
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const int trials = std::min (showRows - 4, bench::intArgument (argc, argv, "trials", 10));
    if (! ProgramRig::displayToolsPresent() || ! test::PulseTestServer::installed()
        || ! juce::File ("/usr/bin/parecord").existsAsFile() || ! juce::File ("/usr/bin/sox").existsAsFile())
    {
        std::printf ("Xvfb, pulseaudio, parecord or sox is not installed: the key-to-sound figures on PulseAudio are skipped\n");
        return 0;
    }
    std::string programPath = VANTREL_PROGRAM;
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).rfind ("--program=", 0) == 0)
            programPath = argv[i] + 10;
    const auto started = Clock::now();
    std::printf ("GO key (XTEST) to the first sample above -60 dBFS in a recording of the sink, the shipped program on private "
                 "Xvfb and PulseAudio (null sink), a first start on ALSA's default (PulseAudio's plug-in), %d-row playlist, "
                 "%d GOs\n", showRows, trials);
    const bool ok = measure (trials, programPath);
    std::printf ("(whole run %.1f s)\n", std::chrono::duration<double> (Clock::now() - started).count());
    return ok ? 0 : 1;
}
