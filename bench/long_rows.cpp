// The memory of a show whose MAIN, OUTGOING and READY rows are long, beside the same show of
// short rows: the session coordinator on an offline engine plays three rows of one open playlist,
// GO after GO (OUT STOP before the third), each GO once READY's audio is prepared. The process's
// resident memory is taken with the three rows in MAIN, OUTGOING and READY, with the prepared
// audio they hold and the show's peak; then the ratio of the long show's extra memory to that
// audio (the goal: no row held twice, at most 1.1) and of the long show's memory to the bound of
// the voices' limit and the cache (1.5 GiB + 768 MiB, at most 1).
// Usage: bench_long_rows [--minutes=N] (the long rows' length, default 20)
//        (other arguments, such as the benchmark library's, are ignored)

#include "BenchArguments.h"
#include "app/SessionCoordinator.h"
#include "support/MemoryUsage.h"
#include "support/ToolRun.h"
#include "tests/app/SessionTestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace vantrel;
using orvane::audio::SinkAnswer;

constexpr int framesPerTick = 1600;   // 48 kHz at the view's 30 Hz timer
constexpr double mebibyte = 1024.0 * 1024.0;

struct Figures
{
    bool played = false;
    juce::String problem;
    double residentMB = 0.0;   // with MAIN, OUTGOING and READY prepared, before the third GO
    double preparedMB = 0.0;   // the prepared audio of the three rows then
    double peakMB = 0.0;       // the highest resident memory of the show
};

/** Plays the three rows of `files` GO after GO (OUT STOP before the third) and takes the figures
    once the third is READY and prepared beside the other two. */
Figures playShow (const std::vector<juce::File>& files, test::SessionRig& rig)
{
    Figures figures;
    platform::resetPeakResidentBytes();
    auto session = rig.make (false);
    const auto playlist = test::playlistOf ("Show", files);
    const auto fail = [&figures] (const juce::String& problem) {   // the memory where the show stopped
        figures.problem = problem;
        figures.residentMB = (double) platform::residentBytes() / mebibyte;
        figures.peakMB = (double) platform::peakResidentBytes() / mebibyte;
        return figures;
    };
    if (! test::addAndOpen (*session, playlist))
        return fail ("the show could not be added");
    for (size_t row = 0; row < files.size(); ++row)
    {
        const auto& id = playlist.rows[row].id;
        if (! test::tickUntil (*session, [&] { return session->audioAdapter().isPrepared (id); }, framesPerTick))
            return fail ("READY row " + juce::String ((int) row + 1) + " was never prepared: " + session->lastStatus());
        if (row == 2)
        {
            for (int i = 0; i < 30; ++i)   // a second of show: the engine takes the GOs, the cache is trimmed
            {
                session->mutableAudioAdapter().renderOfflineFrames (framesPerTick);
                session->tick();
            }
            for (const auto& r : playlist.rows)
                if (const auto media = session->audioAdapter().loadedMedia (r.id); media != nullptr && media->pcm != nullptr)
                    figures.preparedMB += (double) media->pcm->byteSize() / mebibyte;
            platform::returnFreedMemory();
            figures.residentMB = (double) platform::residentBytes() / mebibyte;
            session->stop (false);
        }
        if (session->go().outcome != SinkAnswer::accepted)
            return fail ("GO " + juce::String ((int) row + 1) + " was refused: " + session->lastStatus());
    }
    figures.played = true;
    figures.peakMB = (double) platform::peakResidentBytes() / mebibyte;
    return figures;
}

/** Three rows of low-rate mono sines that the program prepares at 48 kHz, written by sox. */
std::vector<juce::File> writeRows (const juce::File& folder, double seconds)
{
    std::vector<juce::File> files;
    if (! folder.createDirectory())
        return files;
    for (const int frequency : { 600, 700, 800 })
    {
        const auto file = folder.getChildFile ("row-" + juce::String (frequency) + ".flac");
        if (! test::runTool ({ "sox", "-R", "-q", "-n", "-r", "8000", "-c", "1", "-b", "16", file.getFullPathName().toStdString(),
                               "synth", std::to_string (seconds), "sine", std::to_string (frequency), "vol", "0.25" }))
            return {};
        files.push_back (file);
    }
    return files;
}

void print (const char* what, const Figures& f)
{
    std::printf ("%-22s %s  resident %8.1f MiB (peak %8.1f MiB)  prepared audio of the three rows %8.1f MiB%s%s\n", what,
                 f.played ? "every GO played" : "NOT PLAYED     ", f.residentMB, f.peakMB, f.preparedMB,
                 f.problem.isEmpty() ? "" : "  -- ", f.problem.toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    const int minutes = bench::intArgument (argc, argv, "minutes", 20);
    juce::MessageManager::getInstance();

    Figures shortShow, longShow;
    {
        test::SessionRig rig;
        const auto files = writeRows (rig.media(), 30.0);
        if (files.size() != 3)
            return std::fprintf (stderr, "sox could not write the rows\n"), 1;
        shortShow = playShow (files, rig);
    }
    platform::returnFreedMemory();
    {
        test::SessionRig rig;
        const auto files = writeRows (rig.media(), minutes * 60.0);
        if (files.size() != 3)
            return std::fprintf (stderr, "sox could not write the rows\n"), 1;
        longShow = playShow (files, rig);
    }

    print ("three 30-second rows", shortShow);
    const auto label = "three " + std::to_string (minutes) + "-minute rows";
    print (label.c_str(), longShow);
    const double extra = longShow.residentMB - shortShow.residentMB;
    const double heldRatio = longShow.preparedMB > 0.0 ? extra / longShow.preparedMB : 0.0;
    const double bound = 1536.0 + 768.0;
    std::printf ("extra memory of the long show %.1f MiB / its prepared audio %.1f MiB: %.3f (goal <= 1.1: %s)\n", extra,
                 longShow.preparedMB, heldRatio, longShow.played && heldRatio <= 1.1 ? "met" : "not met");
    std::printf ("long show %.1f MiB / voices' limit and cache %.0f MiB: %.3f (goal <= 1: %s)\n", longShow.residentMB, bound,
                 longShow.residentMB / bound, longShow.played && longShow.residentMB <= bound ? "met" : "not met");
    return longShow.played && shortShow.played ? 0 : 1;
}
