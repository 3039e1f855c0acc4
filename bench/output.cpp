// The road from a GO to the device buffer on a private JACK dummy server (48 kHz, 512 frames):
// the time from a submitted GO to the block that carries the track's first samples, the
// callback's own cost with two tracks and nine pads playing, and the callbacks over budget.

#include "audio/output/JuceAudioAdapter.h"
#include "support/JackDummyServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
using orvane::audio::AudioCommand;
using orvane::audio::AudioCommandKind;
using orvane::audio::PadAudioCommand;
using orvane::audio::PadAudioCommandKind;
using orvane::audio::SinkAnswer;
using Clock = std::chrono::steady_clock;

// Returns a loader that ignores the file and builds stereo PCM of `seconds` at the requested rate,
// every sample 0.1f, the right channel a copy of the left; at 48 kHz and 600 s that is 28,800,000
// samples per channel. The cancel flag is not consulted.
vantrel::MediaLoader::LoadFunction constantMedia (double seconds)
{
    return [seconds] (const vantrel::MediaLoadRequest& request, vantrel::CancelFlag) {
        auto media = std::make_shared<vantrel::LoadedMedia>();
        auto pcm = std::make_shared<vantrel::PreparedPcm>();
        pcm->left.assign ((size_t) (request.rate * seconds), 0.1f);
        pcm->right = pcm->left;
        pcm->sampleRate = request.rate;
        media->pcm = pcm;
        return media;
    };
}

// The file's text is never read as audio, because constantMedia builds the PCM from the request
// alone; the file gives registerMedia a path and whatever readFileSignature reads from it.
bool prepare (vantrel::JuceAudioAdapter& adapter, const juce::File& folder, const std::string& key)
{
    const auto file = folder.getChildFile (juce::String (key));
    file.replaceWithText ("stand-in");
    adapter.registerMedia (key, file.getFullPathName(), vantrel::readFileSignature (file), 0.0f, {}, {});
    adapter.requestPrepare (key, true);

    // Polls at most 2000 times, 5 ms apart, ticking the adapter between checks, so a load that
    // never lands returns false after about ten seconds of sleep.
    for (int i = 0; i < 2000 && adapter.loadedMedia (key) == nullptr; ++i)
    {
        adapter.tick();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return adapter.loadedMedia (key) != nullptr;
}

/** The rack is never started here; should it be, it scans no folder of the machine's own. */
vantrel::MasterVstRackOptions noMachineFolders()
{
    vantrel::MasterVstRackOptions options;
    options.standardFolders = juce::StringArray();
    return options;
}

// Nearest rank by rounding on a sorted copy, which leaves the caller's vector in its order: index
// = p·(n−1) + 0.5, truncated. For 200 values, p 0.99 gives 197.51 → 197, p 0.5 gives 100, and p
// 1.0 gives 199, the maximum.
double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, (size_t) (p * (double) (values.size() - 1) + 0.5))];
}

// The last sleep can pass `end` by up to 33 ms plus one tick, so each run lasts at least
// `duration`.
void tickFor (vantrel::JuceAudioAdapter& adapter, std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;
    while (Clock::now() < end)
    {
        adapter.tick();
        std::this_thread::sleep_for (std::chrono::milliseconds (33));   // the view's 30 Hz timer
    }
}
} // namespace

int main (int argc, char** argv)
{
    // "--seconds=" is 10 characters, so argv[i] + 10 is the number. A value atoi cannot read gives
    // 0, which the max raises to 1.
    int budgetSeconds = 120;
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).rfind ("--seconds=", 0) == 0)
            budgetSeconds = std::max (1, std::atoi (argv[i] + 10));

    // Without jackd the program exits with 0, so the benchmark counts as skipped rather than
    // failed.
    if (! vantrel::test::JackDummyServer::installed())
    {
        std::printf ("jackd is not installed: the output benchmark is skipped\n");
        return 0;
    }

    vantrel::test::JackDummyServer server;
    if (! server.start())
    {
        std::printf ("the JACK dummy server did not start\n");
        return 1;
    }

    // createTempFile yields a unique path, which createDirectory turns into the folder for the
    // media files; it is deleted at the end.
    const auto folder = juce::File::createTempFile ("bench-output");
    folder.createDirectory();
    int exitCode = 0;

    {
        // Every key prepared through this adapter holds 600 s of constant stereo.
        vantrel::JuceAudioAdapter adapter (constantMedia (600.0), [] { return std::int64_t { 0 }; }, noMachineFolders());
        int questions = 0;   // which JACK clients take audio: one JACK client of its own per question
        // Counts each call before forwarding it, so the Apply phase can report how many times one
        // open asks.
        adapter.askAudioClients = [&questions] { ++questions; return vantrel::platform::jackClientsWithAudioInputs(); };
        const auto opened = adapter.openOutput ({ "JACK", "system", "JACK:system", 0.0, 0, 0 }, true);

        // The prepares run only if the open succeeded. When a prepare fails, opened.message may
        // say nothing about why.
        if (! opened.ok || ! prepare (adapter, folder, "row-a") || ! prepare (adapter, folder, "row-b"))
        {
            std::printf ("could not open the JACK output or prepare the media: %s\n", opened.message.toRawUTF8());
            exitCode = 1;
        }
        else
        {
            // GO to first samples: each GO starts a fresh track as MAIN; the engine publishes the
            // voice's position at the end of the callback that wrote its first block.
            const double blockMs = 1000.0 * 512.0 / adapter.sampleRate();
            std::vector<double> latenciesMs;
            std::int64_t token = 0;

            // GOs alternate between row-a and row-b, so each GO starts a key other than the one
            // just stopped.
            for (int go = 0; go < 200; ++go)
            {
                const std::string key = (go % 2 == 0) ? "row-a" : "row-b";
                // A fresh token per GO lets the wait below tell this GO's voice status from the
                // previous GO's.
                ++token;
                const auto start = Clock::now();

                if (adapter.submit (AudioCommand { AudioCommandKind::goFromSilence, key, 0.0, token }) != SinkAnswer::accepted)
                {
                    std::printf ("GO %d was refused: %s\n", go, adapter.lastError().toRawUTF8());
                    exitCode = 1;
                    break;
                }

                bool sounded = false;
                // Polls voice 1 every 50 µs for up to 2 s. The latency runs from before submit
                // until that voice reports this token and a position past 0.
                while (Clock::now() - start < std::chrono::seconds (2))
                {
                    const auto status = adapter.voiceStatus (1);
                    if (status.playToken == token && status.position > 0)
                    {
                        sounded = true;
                        break;
                    }
                    std::this_thread::sleep_for (std::chrono::microseconds (50));
                }

                // The time is recorded even when the GO never sounded; the loop then stops.
                latenciesMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
                if (! sounded)
                {
                    std::printf ("GO %d did not sound within 2 s\n", go);
                    exitCode = 1;
                    break;
                }

                // The stop's answer is not checked; the tick after it lets the adapter take up the
                // stop before the next GO.
                adapter.submit (AudioCommand { AudioCommandKind::stopMain, key, 0.0, 0 });
                adapter.tick();
                // Pauses of 3 to 9 ms shift each GO against a 512-frame block (about 10.67 ms at
                // 48 kHz), so GOs land at different offsets in the callback cycle.
                std::this_thread::sleep_for (std::chrono::milliseconds (3 + go % 7));   // GOs at every phase of a block
            }

            // At 48 kHz the goal is p99 ≤ 10.67 + 1 = 11.67 ms.
            if (exitCode == 0)
                std::printf ("GO to first samples in the device buffer, %zu GOs (block %.2f ms): median %.2f ms  p99 %.2f ms  max %.2f ms\n"
                             "    goal p99 <= one block + 1 ms = %.2f ms: %s\n",
                             latenciesMs.size(), blockMs, percentile (latenciesMs, 0.5), percentile (latenciesMs, 0.99),
                             percentile (latenciesMs, 1.0), blockMs + 1.0,
                             percentile (latenciesMs, 0.99) <= blockMs + 1.0 ? "met" : "not met");

            // Two tracks (MAIN and OUTGOING) and nine pads for the rest of the run.
            for (int pad = 1; pad <= 9 && exitCode == 0; ++pad)
                if (! prepare (adapter, folder, vantrel::padMediaKey (1, pad)))
                    exitCode = 1;

            if (exitCode == 0)
            {
                // row-a starts as MAIN and the hand-over to row-b leaves two tracks sounding;
                // neither answer, nor the pads' below, is checked.
                adapter.submit (AudioCommand { AudioCommandKind::goFromSilence, std::string ("row-a"), 0.0, ++token });
                adapter.submit (AudioCommand { AudioCommandKind::goHandOver, std::string ("row-b"), 0.0, ++token });
                for (int pad = 1; pad <= 9; ++pad)
                    adapter.submit (PadAudioCommand { PadAudioCommandKind::start, 1, pad });

                // Half a second of settling comes before the counters are read, so the differences
                // below cover only steady playing.
                tickFor (adapter, std::chrono::milliseconds (500));
                const auto& stats = adapter.statistics();
                const auto callbacksBefore = stats.callbacks.load();
                const auto overrunsBefore = stats.callbackBudgetOverruns.load();

                tickFor (adapter, std::chrono::seconds (budgetSeconds));

                const auto callbacks = stats.callbacks.load() - callbacksBefore;
                const auto overruns = stats.callbackBudgetOverruns.load() - overrunsBefore;
                // maxRenderMicros is never reset here, so it is the longest render since the
                // output opened, GO phase included. For example, 2134 µs against a 10,667 µs block
                // prints 20.01 %.
                std::printf ("%d s with 2 tracks and 9 pads playing: %lld callbacks, %lld over budget (goal 0), "
                             "longest callback render %lld us (%.2f %% of a block)\n",
                             budgetSeconds, (long long) callbacks, (long long) overruns,
                             (long long) stats.maxRenderMicros.load(), 100.0 * (double) stats.maxRenderMicros.load() / (1000.0 * blockMs));
            }
        }

        // Applying the JACK output again, as the output dialog's Apply does: the time on the
        // message thread and the questions each open asks.
        if (exitCode == 0)
        {
            std::vector<double> appliesMs;
            int appliedOk = 0;
            // Reset so that questions / 10 is the mean count per Apply, expected to be 1.
            questions = 0;
            for (int apply = 0; apply < 10; ++apply)
            {
                const auto start = Clock::now();
                appliedOk += adapter.selectOutput ({ "JACK", "system", "JACK:system", 0.0, 0, 0 }).ok ? 1 : 0;
                appliesMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
                // Ticking between applies lets the adapter handle each reopened device before the
                // next one.
                tickFor (adapter, std::chrono::milliseconds (100));
            }
            std::printf ("Apply of the JACK output, 10 applies (%d opened): median %.1f ms  max %.1f ms; "
                         "questions which clients take audio per open %.1f (goal 1)\n",
                         appliedOk, percentile (appliesMs, 0.5), percentile (appliesMs, 1.0), questions / 10.0);
        }

        // The device is closed inside this scope, before the adapter is destroyed and before the
        // JACK server is stopped below.
        adapter.closeDevice();
    }

    folder.deleteRecursively();
    server.stop();
    return exitCode;
}
