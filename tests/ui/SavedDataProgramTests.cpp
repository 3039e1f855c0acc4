// Saved data that is odd but within the files' limits costs no show: the real program on a private
// X server and a private JACK server starts on it, draws its window, plays GO (heard by a JACK
// client of the test's own), and keeps saving without losing a byte of what it could not show
// or write; an output change that cannot play leaves the saved output as it was. The edits are
// typed as an operator types them.
#include "tests/app/KeyShow.h"
#include "tests/ui/ShownLabel.h"

#include "session/AtomicFileWriter.h"
#include "session/CopyTransaction.h"
#include "session/DiskRoom.h"
#include "session/LibraryPaths.h"
#include "session/SessionDocuments.h"
#include "session/SessionJsonText.h"
#include "session/SplitFiles.h"
#include "session/UiLanguage.h"
#include "session/UiText.h"
#include "support/PrivateDisplay.h"
#include "support/SmallDisk.h"
#include "ui/CdImportPanel.h"
#include "ui/FittedContent.h"
#include "ui/Fonts.h"
#include "ui/MainScreenLayout.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <set>
#include <thread>

namespace vantrel
{
namespace
{
using namespace vantrel::program_test;
using testing::ja;
using testing::readBytes;
using testing::writeBytes;

/** Three rows of sines (600, 700 and 800 Hz), the first long enough to show in the READY lane. */
std::vector<juce::File> threeRows (KeyShow& show)
{
    const auto media = show.rig.temp / "media";
    std::vector<juce::File> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back (writeSines (media, "Row " + juce::String (i + 1) + ".wav", { 600.0 + 100.0 * i }, i == 0 ? 8.0 : 2.0));
    return rows;
}

/** The scale the main view (and a dialog opened over it) is drawn at in a window of this size. */
float viewScale (juce::Rectangle<int> window)
{
    return std::min ((float) window.getWidth() / FittedContent::designWidth, (float) window.getHeight() / FittedContent::designHeight);
}

/** Types a value into the open playlist's gain box and ends it with Return: an edit of the open
    playlist, which the program saves. The box's place comes from the layout the view uses at the
    window's size and fold state. */
bool typePlaylistGain (KeyShow& show, const MainScreenState& state, const char* value)
{
    const auto window = show.windowBounds();
    if (window.isEmpty())
        return false;
    const auto scale = viewScale (window);
    const auto layout = layoutMainScreen ({ 0, 0, juce::roundToInt ((float) window.getWidth() / scale),
                                            juce::roundToInt ((float) window.getHeight() / scale) }, state);
    const auto gain = layout["playlist-gain"].bounds;
    const juce::Point<int> box { juce::roundToInt ((float) (gain.getRight() - 23 - 32) * scale), juce::roundToInt ((float) gain.getCentreY() * scale) };
    return show.xdotool ({ "mousemove", "--window", juce::String ((juce::int64) show.windowId), juce::String (box.x), juce::String (box.y) })
        && show.xdotool ({ "click", "1" })
        && show.xdotool ({ "key", "--delay", "30", "ctrl+a" })
        && show.xdotool ({ "type", "--delay", "30", "--", value })
        && show.xdotool ({ "key", "Return" });
}

/** Where a part of the main view is on the screen, from the layout the view uses at the window's
    size and fold state; empty when there is no window. */
juce::Rectangle<int> partOnScreen (KeyShow& show, const MainScreenState& state, const char* part)
{
    const auto window = show.windowBounds();
    if (window.isEmpty())
        return {};
    const auto scale = viewScale (window);
    const auto layout = layoutMainScreen ({ 0, 0, juce::roundToInt ((float) window.getWidth() / scale),
                                            juce::roundToInt ((float) window.getHeight() / scale) }, state);
    return (layout[part].bounds.toFloat() * scale).getSmallestIntegerContainer() + window.getPosition();
}

/** How many colours the screen shows in a rectangle: a drawn button or text shows many, an empty
    stretch of background a few. */
size_t coloursIn (KeyShow& show, juce::Rectangle<int> area)
{
    const auto pixels = show.rig.inspector->capture (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    return std::set<std::uint32_t> (pixels.begin(), pixels.end()).size();
}

/** Clicks at a screen point, with the pointer there first. */
bool clickAt (KeyShow& show, juce::Point<int> at)
{
    return show.xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) }) && show.xdotool ({ "click", "1" });
}

/** The show's playlist as its split files hold it. */
std::optional<Playlist> savedPlaylist (const juce::File& music)
{
    CatalogState state;
    if (! readSplitFiles (music, state).ok || state.document.playlists.empty())
        return std::nullopt;
    return state.document.playlists.front();
}

/** Answers the program's question with its second button, as the operator does; empty when it
    worked, else what failed. */
std::string answerYes (KeyShow& show)
{
    if (! waitFor ([&] { return show.rig.windowsTitled (alertTitle).size() == 1; }))
        return "no question";
    const auto question = show.rig.windowsTitled (alertTitle).front();
    if (! waitFor ([&] { return show.rig.drawnShare (question) > 0.2; }))
        return "the question was never painted";
    if (! clickAt (show, { question.x + question.width / 2 + 8 + 16, question.y + juce::roundToInt (question.height * 0.95) - 10 }))
        return "no click";
    return waitFor ([&] { return show.rig.windowsTitled (alertTitle).empty(); }) ? "" : "the question did not close";
}

/** Whether the main window's status line shows `text` (or, `beginning`, begins with it). */
bool statusShows (KeyShow& show, const juce::String& text, bool beginning = false)
{
    const auto window = show.windowBounds();
    const auto area = partOnScreen (show, {}, "status-label");
    if (window.isEmpty() || area.isEmpty())
        return false;
    const auto scale = viewScale (window);
    const auto layout = layoutMainScreen ({ 0, 0, juce::roundToInt ((float) window.getWidth() / scale),
                                            juce::roundToInt ((float) window.getHeight() / scale) }, {});
    const auto size = layout["status-label"].bounds;
    return labelShows (*show.rig.inspector, area.getPosition(), { size.getWidth(), size.getHeight() }, scale, text, {}, beginning);
}

/** This process's own GUI, on an X server of its own, with the program's fonts: to draw the texts
    that the program's labels are compared with. English while it lives when asked. */
struct TextDrawing
{
    test::PrivateDisplay display;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;

    explicit TextDrawing (bool english)
    {
        if (display.start (161, 260, 1600, 1000, true))
        {
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            installUiFonts();
        }
        setUiLanguage (english);
    }
    ~TextDrawing()  { setUiLanguage (false); }
};

/** The show's playlist as the last-good snapshot holds it. */
std::optional<Playlist> snapshotPlaylist (const juce::File& music)
{
    juce::var document;
    CatalogState state;
    if (! readJsonFile (music.getChildFile ("recovery/last-good.json"), document).ok || ! readCatalogJson (document, state).ok
        || state.document.playlists.empty())
        return std::nullopt;
    return state.document.playlists.front();
}

// The first save of a show stopped at its last step because a folder stood where the snapshot
// goes: the split files and the journal hold the newer show. The next start plays it, names the
// folder, keeps it whole, and the saves go on.
TEST (SavedDataProgram, AFolderInTheSnapshotsPlaceCostsNoShowAndTheSavesGoOn)
{
    std::string why;
    if (! toolsPresent (why))
        GTEST_SKIP() << why;
    KeyShow show;
    const auto rows = threeRows (show);
    const auto music = show.rig.music();
    const auto lastGood = music.getChildFile ("recovery/last-good.json");
    show.report = (show.rig.temp / "report.json").getFullPathName();
    show.beforeProgram = [&]() -> std::string
    {
        CatalogState state;
        if (! readSplitFiles (music, state).ok)
            return "the show was not saved";
        state.document.playlists[0].name = "Edited before the stop";
        lastGood.deleteFile();
        if (! writeBytes (lastGood.getChildFile ("operator.txt"), "kept"))
            return "no folder in the snapshot's place";
        if (! writeSplitFiles (music, state).ok || ! writeBytes (music.getChildFile ("recovery/pending.json"), wholeStateJsonText (state)))
            return "the stopped save's files were not written";
        return {};
    };
    ASSERT_EQ (show.start (rows, {}), "");
    ASSERT_TRUE (show.readyShowsLongRow()) << "no READY row: the show did not load";
    const auto go = show.heard();
    ASSERT_TRUE (show.xdotool ({ "key", "Return" }));
    EXPECT_NE (show.waitUntilHeard (600.0, go), 0u) << "GO was not heard";

    // The start names the entry, which is kept whole in the recovery folder.
    ASSERT_TRUE (show.program->waitForReport());
    const auto status = show.program->readReport()["status"].toString();
    EXPECT_TRUE (status.contains ("recovery/last-good.json")) << status;
    const auto aside = music.getChildFile ("recovery").findChildFiles (juce::File::findDirectories, false, "last-good.json.damaged-*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (readBytes (aside[0].getChildFile ("operator.txt")), "kept");

    // A later edit is saved whole: split files and snapshot, the journal gone.
    ASSERT_TRUE (typePlaylistGain (show, {}, "-6"));
    EXPECT_TRUE (waitFor ([&] {
        const auto saved = savedPlaylist (music), snapshot = snapshotPlaylist (music);
        return saved && snapshot && saved->gainDb == -6.0f && snapshot->gainDb == -6.0f && snapshot->name == "Edited before the stop"
            && ! music.getChildFile ("recovery/pending.json").exists();
    }, capMs, 50)) << "the edit was not saved; status at the start: " << status;
}

// A 50,000,000-character memo (and a 5,000,000-character title) within the reader's limit: the
// window is drawn and GO plays; an edit elsewhere and the quit save the show with the memo and
// the title byte for byte.
TEST (SavedDataProgram, AFiftyMillionCharacterMemoIsShownCutAndSavedWhole)
{
    std::string why;
    if (! toolsPresent (why))
        GTEST_SKIP() << why;
    KeyShow show;
    const auto rows = threeRows (show);
    const auto music = show.rig.music();
    const auto memo = "The memo begins. " + std::string (50000000, 'm') + juce::String::fromUTF8 (" 終わり").toStdString();
    const std::string title (5000000, 't');
    show.beforeProgram = [&]() -> std::string
    {
        CatalogState state;
        if (! readSplitFiles (music, state).ok)
            return "the show was not saved";
        state.document.playlists[0].memo = memo;
        state.document.playlists[0].rows[1].title = title;
        state.ui.memoFolded = false;   // the memo is on the screen
        if (! writeSplitFiles (music, state).ok)
            return "the long texts were not written";
        const auto file = playlistFile (music, juce::String (state.document.playlists[0].id));
        if (file.getSize() > jsonFileSizeLimit())
            return "the playlist file is beyond the reader's limit";
        return {};
    };
    ASSERT_EQ (show.start (rows, {}), "");
    ASSERT_TRUE (show.readyShowsLongRow()) << "the window was not drawn";
    const auto go = show.heard();
    ASSERT_TRUE (show.xdotool ({ "key", "Return" }));
    EXPECT_NE (show.waitUntilHeard (600.0, go), 0u) << "GO was not heard";

    MainScreenState unfolded;
    unfolded.memoFolded = false;
    ASSERT_TRUE (typePlaylistGain (show, unfolded, "-6"));
    ASSERT_TRUE (waitFor ([&] { const auto saved = savedPlaylist (music); return saved && saved->gainDb == -6.0f; }, capMs, 200))
        << "the edit was not saved";
    ASSERT_TRUE (sendSignal (show.program->pid(), "TERM"));
    const auto exit = show.program->waitForExit();
    EXPECT_TRUE (exit.ended);
    show.program.reset();

    const auto saved = savedPlaylist (music);
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (saved->gainDb, -6.0f);
    EXPECT_TRUE (saved->memo == memo) << "the memo was saved with " << saved->memo.size() << " bytes of " << memo.size();
    EXPECT_TRUE (saved->rows[1].title == title) << "the title was saved with " << saved->rows[1].title.size() << " bytes";
}

// The saved show cannot be read at the start. When a backup can be read, the Recover button's
// question, answered, brings the newest complete one back: the last-good snapshot; when that is
// damaged, the journal of a save that did not complete, else the snapshot's backup. The show
// plays, edits are saved again, and every damaged file is kept. When no backup can be read,
// no recovery is offered: the status line says so and what to do, and every file stays.
TEST (SavedDataProgram, TheRecoverButtonBringsBackTheNewestReadableBackupOrIsNotOffered)
{
    std::string why;
    if (! toolsPresent (why))
        GTEST_SKIP() << why;
    const std::string damaged = "{ damaged";
    struct Case
    {
        const char* name;
        const char* recoveredName;   // the playlist's name after the recovery; null: none is offered
        std::function<std::string (const juce::File& music, CatalogState state)> damage;
    } cases[] = {
        { "the snapshot", "Show", [&] (const juce::File& music, CatalogState) -> std::string
          {
              return writeBytes (music.getChildFile ("catalog.json"), damaged) ? "" : "catalog.json was not damaged";
          } },
        { "the snapshot's backup", "From the backup", [&] (const juce::File& music, CatalogState state) -> std::string
          {
              state.document.playlists[0].name = "From the backup";
              music.getChildFile ("recovery/pending.json").deleteFile();
              return writeBytes (music.getChildFile ("recovery/last-good.json.bak"), wholeStateJsonText (state))
                          && writeBytes (music.getChildFile ("recovery/last-good.json"), damaged)
                          && writeBytes (music.getChildFile ("catalog.json"), damaged)
                       ? "" : "the files were not damaged";
          } },
        { "the journal", "From the journal", [&] (const juce::File& music, CatalogState state) -> std::string
          {
              // A save that stopped after its journal, a folder where the catalog goes: the start
              // cannot complete it. The backup holds an older show.
              auto older = state;
              older.document.playlists[0].name = "From the backup";
              state.document.playlists[0].name = "From the journal";
              const auto catalog = music.getChildFile ("catalog.json");
              return catalog.deleteFile() && writeBytes (catalog.getChildFile ("operator.txt"), "kept")
                          && writeBytes (music.getChildFile ("recovery/last-good.json.bak"), wholeStateJsonText (older))
                          && music.getChildFile ("recovery/last-good.json").deleteFile()
                          && writeBytes (music.getChildFile ("recovery/pending.json"), wholeStateJsonText (state))
                       ? "" : "the files were not damaged";
          } },
        { "nothing", nullptr, [&] (const juce::File& music, CatalogState) -> std::string
          {
              return music.getChildFile ("recovery/last-good.json.bak").deleteFile() && writeBytes (music.getChildFile ("catalog.json"), damaged)
                          && writeBytes (music.getChildFile ("recovery/last-good.json"), damaged)
                       ? "" : "the files were not damaged";
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyShow show;
        const auto rows = threeRows (show);
        const auto music = show.rig.music();
        show.report = (show.rig.temp / "report.json").getFullPathName();
        show.beforeProgram = [&]() -> std::string
        {
            CatalogState state;
            if (! readSplitFiles (music, state).ok)
                return "the show was not saved";
            return c.damage (music, state);
        };
        ASSERT_EQ (show.start (rows, {}), "");
        ASSERT_TRUE (show.program->waitForReport());
        const auto status = show.program->readReport()["status"].toString();
        const auto recover = partOnScreen (show, {}, "recover").reduced (3);
        const auto statusLabel = partOnScreen (show, {}, "status-label");
        ASSERT_FALSE (recover.isEmpty());

        if (c.recoveredName == nullptr)
        {
            EXPECT_TRUE (status.startsWith (ja ("保存データを読めず、読み取れるバックアップもありません。"))
                         || status.startsWith ("Saved data cannot be read, and no backup can be read either."))
                << status;
            // Once the status line is drawn, the button's place shows only the row's background (a
            // few colours; the button and its text show about a hundred).
            ASSERT_TRUE (waitFor ([&] { return coloursIn (show, statusLabel) > 30; })) << "the status line was never drawn";
            EXPECT_LT (coloursIn (show, recover), 10u) << "a recovery that cannot work is offered";
            EXPECT_EQ (readBytes (music.getChildFile ("catalog.json")), damaged);
            EXPECT_EQ (readBytes (music.getChildFile ("recovery/last-good.json")), damaged);
            continue;
        }

        // The operator presses Recover and answers the question with its second button.
        ASSERT_TRUE (waitFor ([&] { return coloursIn (show, recover) > 30; })) << "no Recover button; status: " << status;
        ASSERT_TRUE (clickAt (show, recover.getCentre()));
        ASSERT_EQ (answerYes (show), "");

        // The show is back on disk and on the screen, and plays.
        EXPECT_TRUE (waitFor ([&] { const auto saved = savedPlaylist (music); return saved && saved->name == c.recoveredName; }))
            << "the split files were not restored";
        ASSERT_TRUE (show.takeKeyboard());
        ASSERT_TRUE (show.readyShowsLongRow()) << "the recovered show is not shown";
        const auto go = show.heard();
        ASSERT_TRUE (show.xdotool ({ "key", "Return" }));
        EXPECT_NE (show.waitUntilHeard (600.0, go), 0u) << "GO was not heard";

        // Edits are allowed and saved again, the snapshot with them.
        ASSERT_TRUE (typePlaylistGain (show, {}, "-6"));
        EXPECT_TRUE (waitFor ([&] {
            const auto saved = savedPlaylist (music), snapshot = snapshotPlaylist (music);
            return saved && snapshot && saved->gainDb == -6.0f && snapshot->gainDb == -6.0f && snapshot->name == c.recoveredName
                && ! music.getChildFile ("recovery/pending.json").exists();
        }, capMs, 50)) << "the edit was not saved";

        // What could not be read is kept.
        const auto recovery = music.getChildFile ("recovery");
        EXPECT_EQ (recovery.findChildFiles (juce::File::findFiles, false, "damaged-*.json").size(), 1);
        if (std::string (c.name) == "the snapshot's backup")
        {
            const auto aside = recovery.findChildFiles (juce::File::findFiles, false, "last-good.json.damaged-*");
            ASSERT_EQ (aside.size(), 1);
            EXPECT_EQ (readBytes (aside[0]), damaged);
        }
        if (std::string (c.name) == "the journal")
        {
            const auto kept = recovery.findChildFiles (juce::File::findFiles, true, "operator.txt");
            ASSERT_EQ (kept.size(), 1);
            EXPECT_EQ (readBytes (kept[0]), "kept");
        }
    }
}

/** A copy of `source` into the playlist cut off as a source that changed under it leaves it: its
    journal, no copy. The source is as it was again afterwards. */
CopyResult cutOffCopy (const juce::File& music, const std::string& playlistId, const juce::File& source)
{
    const auto bytes = readBytes (source);
    CopyOptions changeSource;
    changeSource.afterCopy = [] (const juce::File& changed, const juce::File&) { changed.appendText ("!"); };
    auto cut = copyIntoLibrary (music, playlistId, { source.getFullPathName() }, { source.getFileName() }, {}, changeSource);
    if (! writeBytes (source, bytes))
        cut.journal = juce::File();
    return cut;
}

// The saved show cannot be read at the start, and an earlier run's copy into the library was cut
// off. Recover brings the whole show back without a restart: the status line says so in the
// interface's language, the copy resumes (its row appears once LIVE LOCK is released, its journal
// and its partial file go), and the CD import is offered.
TEST (SavedDataProgram, RecoverBringsBackTheCopiesAndTheCdImportWithoutARestart)
{
    std::string why;
    if (! toolsPresent (why))
        GTEST_SKIP() << why;
    TextDrawing drawing (true);
    ASSERT_TRUE (drawing.display.running()) << drawing.display.problem;
    KeyShow show;
    const auto rows = threeRows (show);
    const auto music = show.rig.music();
    const auto encore = writeSines (show.rig.temp / "media", "Encore.wav", { 900.0 }, 2.0);
    juce::File journal, partial;
    show.adjustPreferences = [] (Preferences& prefs) { prefs.english = true; };
    show.beforeProgram = [&]() -> std::string
    {
        CatalogState state;
        if (! readSplitFiles (music, state).ok)
            return "the show was not saved";
        // A stop in the middle of the copy also left a partial file.
        const auto cut = cutOffCopy (music, state.document.playlists[0].id, encore);
        journal = cut.journal;
        const juce::File destination (juce::String (cut.playlist.rows[0].source));
        partial = destination.getSiblingFile (copyTemporaryName (destination.getFileName(), "1a2b3c4d"));
        return journal.existsAsFile() && writeBytes (partial, readBytes (encore).substr (0, 1000))
                    && writeBytes (music.getChildFile ("catalog.json"), "{ damaged")
                 ? "" : "the cut-off copy and the damage were not written";
    };
    ASSERT_EQ (show.start (rows, {}), "");

    // LIVE LOCK on: the recovered copy waits for it, so the status line keeps the recovery's text.
    ASSERT_TRUE (clickAt (show, partOnScreen (show, {}, "lock").getCentre()));
    const auto recover = partOnScreen (show, {}, "recover").reduced (3);
    ASSERT_TRUE (waitFor ([&] { return coloursIn (show, recover) > 30; })) << "no Recover button";
    ASSERT_TRUE (clickAt (show, recover.getCentre()));
    ASSERT_EQ (answerYes (show), "");
    EXPECT_TRUE (waitFor ([&] { return statusShows (show, translate ("バックアップから復旧しました")); }, capMs, 20))
        << "the status line does not say the show was recovered, in English";
    EXPECT_TRUE (waitFor ([&] { return ! partial.exists(); })) << "the copy did not resume";

    // LIVE LOCK off: the CD window offers the import (it waits for a disc, not for a restart),
    // and the copy's row comes in and is saved.
    ASSERT_TRUE (clickAt (show, partOnScreen (show, {}, "lock").getCentre()));
    ASSERT_EQ (answerYes (show), "");
    ASSERT_TRUE (clickAt (show, partOnScreen (show, {}, "cd-import").getCentre()));
    const auto title = translate ("Vantrel! - CD取込").toStdString();
    ASSERT_TRUE (waitFor ([&] { return show.rig.windowsTitled (title).size() == 1; })) << "no CD window";
    const auto cdWindow = show.rig.windowsTitled (title).front();
    test::SessionRig rig;
    auto session = rig.make();
    CdImportPanel panel (*session);
    const auto label = panel.findChildWithID ("cd-status")->getBounds();
    const juce::Point<int> content { cdWindow.x + cdWindow.width - 1 - panel.getWidth(), cdWindow.y + cdWindow.height - 1 - panel.getHeight() };
    EXPECT_TRUE (waitFor ([&] {
        return labelShows (*show.rig.inspector, content + label.getPosition(), { label.getWidth(), label.getHeight() }, 1.0f,
                           translate ("音楽CDを入れると表示します"), { 12.0f, juce::Justification::topLeft });
    }, capMs, 50)) << "the CD window does not offer the import";
    EXPECT_TRUE (waitFor ([&] {
        const auto saved = savedPlaylist (music);
        return saved && saved->rows.size() == 4 && saved->rows[3].title == "Encore.wav" && ! journal.exists();
    }, capMs, 50)) << "the copy's row was not saved, or its journal stayed";
    const auto saved = savedPlaylist (music);
    ASSERT_TRUE (saved && saved->rows.size() == 4);
    EXPECT_EQ (readBytes (juce::File (juce::String (saved->rows[3].source))), readBytes (encore));
}

/** Clicks the first (leftmost) button of the program's dialog, found on the row of its buttons. */
bool clickFirstButton (KeyShow& show, const platform::X11Inspector::TopLevelWindow& dialog)
{
    const int y = dialog.y + juce::roundToInt (dialog.height * 0.95) - 10;
    const auto row = show.rig.inspector->capture (dialog.x, y, dialog.width / 2, 1);
    for (int x = 20; x < (int) row.size(); ++x)
        if (row[(size_t) x] != row[10])
            return clickAt (show, { dialog.x + x + 20, y });
    return false;
}

/** Quits the program (SIGTERM: it saves and ends) and starts it again over the same profile;
    empty when it worked, else what failed. */
std::string startAgain (KeyShow& show)
{
    if (! sendSignal (show.program->pid(), "TERM") || ! show.program->waitForExit().ended)
        return "the program did not quit";
    std::string error;
    show.program = show.rig.start (show.report, error);
    if (show.program == nullptr)
        return error;
    return show.takeKeyboard() ? "" : "the main window did not take the keyboard; " + show.program->errorText().toStdString();
}

/** The least free space of a volume while this lives, looked at every millisecond. */
struct LeastFree
{
    explicit LeastFree (const juce::File& folder) : volume (folder) {}
    ~LeastFree()
    {
        done = true;
        watch.join();
    }
    const juce::File volume;
    std::atomic<bool> done { false };
    std::atomic<int64_t> least { volume.getBytesFreeOnVolume() };
    std::thread watch { [this] {
        for (; ! done; std::this_thread::sleep_for (std::chrono::milliseconds (1)))
            least = std::min<int64_t> (least, volume.getBytesFreeOnVolume());
    } };
};

// The show's data on a small file system. A copy into the library larger than its free space is
// refused before it writes anything, with the file, the room it needs and the room free in the
// status line. A journal of a copy that an earlier run left and that does not fit waits: two
// starts copy nothing (the free space stays), each says which copy waits, and the journal stays.
TEST (SavedDataProgram, ACopyTheDiskCannotHoldIsRefusedAndAPendingOneWaitsAtEveryStart)
{
    std::string why;
    if (! toolsPresent (why))
        GTEST_SKIP() << why;
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed";
    TextDrawing drawing (false);
    ASSERT_TRUE (drawing.display.running()) << drawing.display.problem;
    KeyShow show;
    const test::SmallDisk disk (show.rig.music(), "80m");
    if (! disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror (errno);
    const auto rows = threeRows (show);
    const auto big = show.rig.temp.path().getChildFile ("a-big/big.wav");
    ASSERT_TRUE (big.getParentDirectory().createDirectory()
                 && runTool ({ "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", big.getFullPathName().toStdString(), "synth", "480", "sine", "500" }, capMs));
    ASSERT_GT (big.getSize(), show.rig.music().getBytesFreeOnVolume());
    show.adjustPreferences = [] (Preferences& prefs) { prefs.english = false; };
    ASSERT_EQ (show.start (rows, {}), "");

    // The start has written what it writes: the waveforms and the rows' lengths.
    const auto playlists = show.rig.music().getChildFile ("playlists");
    ASSERT_TRUE (waitFor ([&] {
        const auto saved = savedPlaylist (show.rig.music());
        return saved && std::all_of (saved->rows.begin(), saved->rows.end(), [] (const Row& row) { return row.duration > 0.0; })
            && playlists.findChildFiles (juce::File::findFiles, true, "*.bin").size() == 3
            && ! show.rig.music().getChildFile ("recovery/pending.json").exists();
    }, capMs, 50)) << "the start did not settle";

    // "+ Audio", the file in the chooser's first folder, "Copy and add". The chooser's list shows
    // the folders of the program's working folder, the first one "a-big"; inside it only the file.
    ASSERT_TRUE (clickAt (show, partOnScreen (show, {}, "add-audio").getCentre()));
    const auto chooserTitle = ja ("音源を選択").toStdString();
    ASSERT_TRUE (waitFor ([&] { return show.rig.windowsTitled (chooserTitle).size() == 1; })) << "no file chooser";
    const auto chooser = show.rig.windowsTitled (chooserTitle).front();
    const auto listRow = [&] (int row) { return juce::Rectangle<int> (chooser.x + 25, chooser.y + 85 + 22 * row, 150, 20); };
    for (const bool inside : { false, true })
    {
        ASSERT_TRUE (waitFor ([&] { return coloursIn (show, listRow (0)) > 10 && (coloursIn (show, listRow (1)) < 4) == inside; }))
            << "the chooser does not list " << (inside ? "the file" : "the folders");
        ASSERT_TRUE (show.xdotool ({ "mousemove", juce::String (listRow (0).getX() + 60), juce::String (listRow (0).getCentreY()) })
                     && show.xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" }));
    }
    const auto askTitle = ja ("音源を追加").toStdString();
    ASSERT_TRUE (waitFor ([&] { return show.rig.windowsTitled (askTitle).size() == 1; })) << "no question how to add";
    const auto ask = show.rig.windowsTitled (askTitle).front();
    ASSERT_TRUE (waitFor ([&] { return show.rig.drawnShare (ask) > 0.2; })) << "the question was never painted";
    const auto before = snapshotOf (playlists);
    const auto free = show.rig.music().getBytesFreeOnVolume();
    const auto refusal = ja ("空き容量が足りないためコピーしません: ") + "big.wav" + ja ("（必要 ")
                       + juce::File::descriptionOfSizeInBytes (big.getSize() + roomKeptForSaves (show.rig.music())) + ja ("、空き ")
                       + juce::File::descriptionOfSizeInBytes (free) + ja ("）");
    {
        LeastFree copying (show.rig.music());
        ASSERT_TRUE (clickFirstButton (show, ask));
        EXPECT_TRUE (waitFor ([&] { return statusShows (show, refusal); }, capMs, 20)) << "the status line does not say: " << refusal;
        EXPECT_GE (copying.least.load(), free - 1000000) << "the copy filled the disk";
    }
    EXPECT_EQ (snapshotOf (playlists), before) << "the refused copy wrote something";

    // A copy of the same file that an earlier run left: cut off while the file was small.
    const auto saved = savedPlaylist (show.rig.music());
    ASSERT_TRUE (saved.has_value());
    const auto source = writeSines (show.rig.temp / "cut", "big.wav", { 900.0 }, 0.5);
    const auto journal = cutOffCopy (show.rig.music(), saved->id, source).journal;
    ASSERT_TRUE (journal.existsAsFile() && big.moveFileTo (source));
    const auto journalText = readBytes (journal);
    const auto waits = ja ("空き容量ができるまでコピーの再開を待ちます: ") + "big.wav" + ja ("（必要 ");
    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        LeastFree starting (show.rig.music());
        ASSERT_EQ (startAgain (show), "");
        EXPECT_TRUE (waitFor ([&] { return statusShows (show, waits, true); }, capMs, 20)) << "the start does not say which copy waits for space";
        EXPECT_GE (starting.least.load(), free - 1000000) << "the start filled the disk";
        EXPECT_EQ (readBytes (journal), journalText);
        EXPECT_TRUE (show.rig.music().getChildFile ("playlists/" + juce::String (saved->id) + "/audio").findChildFiles (juce::File::findFiles, false).isEmpty());
    }
}

/** Where a point of the output dialog's panel is on the screen. The dialog, JUCE's AlertWindow
    drawn at the main view's scale, puts its one custom component a tenth of its width in, above
    gaps of 10 and 20 units and its 40-unit row of buttons; the panel is 650 x 564 units. */
juce::Point<int> onOutputPanel (KeyShow& show, const platform::X11Inspector::TopLevelWindow& dialog, juce::Point<int> at)
{
    const auto scale = viewScale (show.windowBounds());
    const juce::Point<float> panel { std::round ((float) dialog.width / scale * 0.1f), (float) dialog.height / scale - 70.0f - 564.0f };
    return juce::Point<int> (dialog.x, dialog.y) + ((panel + at.toFloat()) * scale).roundToInt();
}

// Where AudioSettingsPanel::resized puts these controls in its panel.
const juce::Point<int> deviceBoxCentre { 387, 58 }, applyCentre { 591, 542 };
const juce::Rectangle<int> applyResultArea { 6, 284, 638, 54 };

/** Opens the output dialog and picks the device one step down the device box's menu (which
    wraps); empty when it worked, else what failed. */
std::string chooseNextOutput (KeyShow& show, platform::X11Inspector::TopLevelWindow& dialog)
{
    const auto title = ja ("音声出力設定").toStdString();
    if (! clickAt (show, partOnScreen (show, {}, "output-device").getCentre())
        || ! waitFor ([&] {
               const auto found = show.rig.windowsTitled (title);
               return found.size() == 1 && show.rig.drawnShare (found.front()) > 0.2;
           }))
        return "no output dialog";
    dialog = show.rig.windowsTitled (title).front();
    if (! clickAt (show, onOutputPanel (show, dialog, deviceBoxCentre))
        || ! waitFor ([&] { return show.rig.windowsTitled ("menu").size() == 1; }))
        return "the device box's menu did not open";
    if (! show.xdotool ({ "key", "--delay", "80", "Down", "Return" }) || ! waitFor ([&] { return show.rig.windowsTitled ("menu").empty(); }))
        return "the device box's menu stayed open";
    return {};
}

// A JACK client that took audio when the output dialog listed it has only a MIDI input by the
// time Apply is pressed. The change is refused in the dialog, device.json keeps the speaker byte
// for byte, and GO is heard on the speaker, also after a restart.
TEST (SavedDataProgram, AnOutputThatTakesNoAudioIsRefusedAndTheShowStaysOnTheSpeaker)
{
    std::string why;
    if (! toolsPresent (why))
        GTEST_SKIP() << why;
    if (test::programOnPath ("jack_midi_dump").empty() || test::programOnPath ("jack_lsp").empty())
        GTEST_SKIP() << "jack_midi_dump or jack_lsp is not installed";
    TextDrawing drawing (false);
    ASSERT_TRUE (drawing.display.running()) << drawing.display.problem;
    // Declared before the show: the show's JACK server stops first and ends this client cleanly.
    std::unique_ptr<test::Tool> midiMonitor;
    KeyShow show;
    show.jack.playbackPorts = 0;   // the speaker (the show's capture) and "stage" are the only outputs
    ASSERT_EQ (show.start (threeRows (show), {}), "");
    JackCaptureClient stage (2, 48000);
    ASSERT_TRUE (stage.open ("stage") && stage.name() == "stage") << stage.lastError();
    const auto deviceFile = show.rig.local().getChildFile ("device.json");
    const auto savedDevice = readBytes (deviceFile);

    // The dialog's type is JACK, the saved output's; of its two devices the speaker, which plays,
    // is chosen, and one step down the box's menu (which wraps) is "stage".
    const auto title = ja ("音声出力設定").toStdString();
    platform::X11Inspector::TopLevelWindow dialog;
    ASSERT_EQ (chooseNextOutput (show, dialog), "");

    // "stage" now takes MIDI only.
    stage.close();
    midiMonitor = std::make_unique<test::Tool> (std::vector<std::string> { "jack_midi_dump", "stage" });
    ASSERT_TRUE (waitFor ([] {
        test::Tool ports ({ "jack_lsp" });
        return ports.waitForEnd (capMs) && ports.output().find ("stage:") != std::string::npos;
    })) << "the MIDI monitor never joined the server";

    ASSERT_TRUE (clickAt (show, onOutputPanel (show, dialog, applyCentre)));
    const auto refusal = ja ("適用できません: 指定された出力先がありません\n選択内容を確認して再度適用してください。保存済み設定は変更していません。");
    const auto refused = [&] {
        return labelShows (*show.rig.inspector, onOutputPanel (show, dialog, applyResultArea.getPosition()),
                           { applyResultArea.getWidth(), applyResultArea.getHeight() }, viewScale (show.windowBounds()), refusal,
                           { 12.0f, juce::Justification::topLeft });
    };
    EXPECT_TRUE (waitFor ([&] { return refused() || show.rig.windowsTitled (title).empty(); }, capMs, 50) && refused())
        << "the dialog does not show the refusal";
    if (! show.rig.windowsTitled (title).empty())
    {
        ASSERT_TRUE (clickFirstButton (show, dialog));
    }
    ASSERT_TRUE (waitFor ([&] { return show.rig.windowsTitled (title).empty(); })) << "the dialog did not close";

    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE (run == 1 ? "after the refusal" : "after a restart");
        if (run == 2)
        {
            show.capture.start();   // the capture begins again: it holds the restart and what follows
            show.tones.clear();
            ASSERT_EQ (startAgain (show), "");
        }
        ASSERT_TRUE (show.takeKeyboard());
        ASSERT_TRUE (show.readyShowsLongRow()) << "the READY row was not prepared";
        const auto go = show.heard();
        ASSERT_TRUE (show.xdotool ({ "key", "Return" }));
        EXPECT_NE (show.waitUntilHeard (600.0, go), 0u) << "GO was not heard on the speaker";
        EXPECT_EQ (readBytes (deviceFile), savedDevice) << "device.json changed";
    }
}
} // namespace
} // namespace vantrel

namespace vantrel
{
namespace
{
/** Waits until a capture of its own hears a sine from `from` on; the frame where it did, or 0. */
std::size_t heardOn (const JackCaptureClient& capture, double frequency, std::size_t from)
{
    std::vector<float> left;
    std::size_t found = 0, frame = from;
    waitFor ([&] {
        capture.appendFrames (0, from + left.size(), capture.framesCaptured(), left);
        for (; frame + window <= from + left.size(); frame += window / 2)
            if (test::toneAmplitude (left, frame - from, frame - from + window, frequency) > 0.1)
                return (found = frame), true;
        return false;
    }, capMs, 50);
    return found;
}

// The data home full to the last byte: Apply onto a second JACK client plays there and stays,
// with the output before it alive or gone first. The status line says that the choice is not
// saved, device.json keeps what it held, and once there is room it holds the new choice.
TEST (SavedDataProgram, AnOutputThatPlaysStaysOnAFullDiskAndIsSavedOnceThereIsRoom)
{
    std::string why;
    if (! toolsPresent (why))
        GTEST_SKIP() << why;
    TextDrawing drawing (false);
    ASSERT_TRUE (drawing.display.running()) << drawing.display.problem;
    for (const bool speakerGone : { false, true })
    {
        SCOPED_TRACE (speakerGone ? "the speaker gone first" : "the speaker alive");
        KeyShow show;
        show.jack.playbackPorts = 0;   // the speaker (the show's capture) and "stage" are the only outputs
        const test::SmallDisk disk (show.rig.data(), "16m");
        if (! disk.mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror (errno);
        ASSERT_EQ (show.start (threeRows (show), {}), "");
        JackCaptureClient stage (2, 40 * 48000);
        ASSERT_TRUE (stage.open ("stage") && stage.name() == "stage") << stage.lastError();
        stage.start();
        // The start has written what it writes (the waveforms, the rows' lengths); then the disk fills.
        ASSERT_TRUE (waitFor ([&] {
            const auto saved = savedPlaylist (show.rig.music());
            return saved && std::all_of (saved->rows.begin(), saved->rows.end(), [] (const Row& row) { return row.duration > 0.0; })
                && show.rig.music().getChildFile ("playlists").findChildFiles (juce::File::findFiles, true, "*.bin").size() == 3
                && ! show.rig.music().getChildFile ("recovery/pending.json").exists();
        }, capMs, 50)) << "the start did not settle";
        ASSERT_TRUE (disk.fill());
        const auto deviceFile = show.rig.local().getChildFile ("device.json");
        const auto savedDevice = readBytes (deviceFile);
        if (speakerGone)
            show.capture.close();

        // Output, one step down the device box's menu ("stage"), Apply.
        const auto title = ja ("音声出力設定").toStdString();
        platform::X11Inspector::TopLevelWindow dialog;
        ASSERT_EQ (chooseNextOutput (show, dialog), "");
        ASSERT_TRUE (clickAt (show, onOutputPanel (show, dialog, applyCentre)));
        const auto unsaved = ja ("再生中の出力先: ") + "stage" + ja (" · 出力先の選択は保存されていません: ");
        EXPECT_TRUE (waitFor ([&] { return statusShows (show, unsaved, true); }, capMs, 50))
            << "the status line does not say: " << unsaved;
        if (! show.rig.windowsTitled (title).empty())
        {
            ASSERT_TRUE (clickFirstButton (show, dialog));
        }
        ASSERT_TRUE (waitFor ([&] { return show.rig.windowsTitled (title).empty(); })) << "the dialog did not close";

        // 8 s later GO is heard on "stage"; device.json still holds what it held.
        ASSERT_TRUE (stage.waitForFrames (stage.framesCaptured() + 8 * 48000, capMs));
        ASSERT_TRUE (show.takeKeyboard());
        ASSERT_TRUE (show.readyShowsLongRow()) << "the READY row was not prepared";
        const auto go = stage.framesCaptured();
        ASSERT_TRUE (show.xdotool ({ "key", "Return" }));
        EXPECT_NE (heardOn (stage, 600.0, go), 0u) << "GO was not heard on the new output";
        EXPECT_EQ (readBytes (deviceFile), savedDevice) << "device.json changed on a full disk";

        // Room again: the choice is written.
        ASSERT_TRUE (disk.folder.getChildFile ("filler").deleteFile());
        OutputDeviceSettings saved;
        EXPECT_TRUE (waitFor ([&] { return readOutputDeviceSettings (deviceFile, saved).ok && saved.name == "stage"; }, capMs, 50))
            << "device.json: " << deviceFile.loadFileAsString();
        // Ended here, while its disk is still there.
        ASSERT_TRUE (sendSignal (show.program->pid(), "TERM"));
        const auto exit = show.program->waitForExit();
        EXPECT_TRUE (exit.ended && exit.exited && exit.exitCode == 0) << show.program->errorText();
        show.program.reset();
    }
}
} // namespace
} // namespace vantrel
