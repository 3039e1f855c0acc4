/*
 * Tests copyIntoLibrary, which copies absolute audio sources into root/playlists/<id>/audio under
 * a 32-digit hex row id plus the lower-cased extension, and leaves a source already under the root
 * where it is. It writes a pending-copy- journal into the playlist folder and rewrites it with
 * complete set once the copies are verified. Passing that journal with an empty id, sources and
 * titles resumes the transaction. CopyScene gives each test a root and a source folder outside it,
 * and the helpers parse journals, list folders, check rows against their sources and build crafted
 * journals. Disk-room tests mount a small tmpfs and skip without one, and the ordering and failure
 * tests use the FileFaults seam.
 */
#include "LibraryFixtures.h"

#include "platform/FileFaults.h"
#include "platform/FileStatus.h"
#include "support/ForkedCall.h"
#include "support/SmallDisk.h"
#include "session/CopyTransaction.h"
#include "session/DiskRoom.h"
#include "session/FileSignature.h"
#include "session/Library.h"
#include "session/SessionDocuments.h"
#include "session/UiLanguage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace vantrel;
using namespace vantrel::librarytest;
using platform::FileFaults;
using platform::FileOp;

namespace
{
/** A data root and a folder of source files outside it. */
struct CopyScene
{
    // Everything a test creates lives under this folder, which files() snapshots as a whole.
    ScratchFolder scratch { "copy" };
    juce::File root = scratch / "music";
    // Sources sit beside the root, not under it, so the copy treats them as outside files to copy
    // rather than managed audio to keep in place.
    juce::File sourceFolder = scratch / "src";

    CopyScene()  { root.createDirectory(); }

    // Writes size bytes of the pattern for seed and returns the absolute path. Tests restore a
    // source they altered by writing the same pattern again.
    juce::String source (const juce::String& name, size_t size, uint32_t seed) const
    {
        const auto file = sourceFolder.getChildFile (name);
        writeBytes (file, patternBytes (size, seed));
        return file.getFullPathName();
    }

    // The layout the copies are expected in is root/playlists/<id>/audio. The journal goes in its
    // parent, the playlist folder.
    juce::File audio (const std::string& playlistId) const
    {
        return root.getChildFile ("playlists").getChildFile (juce::String (playlistId)).getChildFile ("audio");
    }

    juce::File playlistFolder (const std::string& playlistId) const  { return audio (playlistId).getParentDirectory(); }

    // Maps path to content for the whole scratch folder, root and sources alike. Equal snapshots
    // mean nothing was written, changed or removed anywhere.
    std::map<juce::String, std::string> files() const  { return snapshotFiles (scratch.path()); }
};

// Text that doesn't parse leaves the result void, so a member read from it fails the test's
// comparison.
juce::var readJson (const juce::File& file)
{
    juce::var json;
    juce::JSON::parse (juce::String::fromUTF8 (readBytes (file).c_str()), json);
    return json;
}

// Lists direct children only, files and folders alike. They are sorted case-sensitively so the
// result can be compared with a fixed array, and a missing folder gives an empty list.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());

    names.sort (false);
    return names;
}

/** Every row's file holds its source's bytes and the signature the row carries. */
void expectVerifiedRows (const CopyResult& result, const juce::StringArray& sources)
{
    // Rows come in the order of the sources, one row each. An ASSERT here ends only this helper,
    // so the calling test carries on.
    ASSERT_EQ (result.playlist.rows.size(), static_cast<size_t> (sources.size()));

    for (size_t i = 0; i < result.playlist.rows.size(); ++i)
    {
        const auto& row = result.playlist.rows[i];
        // After the copy, a row's source names its destination in the library, or the original
        // path for audio already under the root.
        const juce::File copy (juce::String (row.source));
        const auto signature = readFileSignature (copy);
        EXPECT_EQ (fileHash (copy), fileHash (juce::File (sources[static_cast<int> (i)]))) << row.source;
        // The row's bytes and modified time, in milliseconds, must match what the file itself
        // reports now.
        EXPECT_EQ (row.bytes, static_cast<uint64_t> (signature.size));
        EXPECT_EQ (row.modified, signature.modified.toMilliseconds());
        EXPECT_GT (row.bytes, 0u);
    }
}

/** A journal object as the transaction writes one. */
juce::var journalObject (const juce::StringArray& sources, const juce::var& complete, const Playlist& playlist)
{
    // The state holds just the one playlist and makes it current, as a written journal does. The
    // crafted variants each change a single member of it.
    CatalogState state;
    state.document.playlists = { playlist };
    state.document.current = playlist.id;

    juce::Array<juce::var> list;

    for (const auto& source : sources)
        list.add (source);

    // Members are set in the order sources, complete, state. complete is left out when it is void,
    // which gives the missing-complete case.
    auto* object = new juce::DynamicObject();
    juce::var journal (object);
    object->setProperty ("sources", list);

    if (! complete.isVoid())
        object->setProperty ("complete", complete);

    object->setProperty ("state", catalogToJson (state));
    return journal;
}

std::string journalBytes (const juce::var& journal)
{
    // Written across lines rather than on one line. Padding inserted just before the last
    // character still parses as the same object, which the size-limit cases rely on.
    return juce::JSON::toString (journal, false, 17).toStdString();
}
} // namespace

TEST (CopyTransaction, ANewRequestCopiesVerifiesAndCompletesItsJournal)
{
    CopyScene scene;
    // This file is already under the root, so the copy keeps its path as the row's source instead
    // of copying it.
    const auto managed = scene.root.getChildFile ("pad/assets/kept.wav");
    writeBytes (managed, patternBytes (5000, 9));
    // one.WAV appears twice with the same bytes, and each occurrence becomes its own row and its
    // own copy.
    const juce::StringArray sources { scene.source ("one.WAV", 70000, 1), scene.source ("two.flac", 65536, 2),
                                      managed.getFullPathName(), scene.source ("one.WAV", 70000, 1) };
    const juce::StringArray titles { "One", ja ("二"), "Kept", "One again" };

    const auto result = copyIntoLibrary (scene.root, "pl-1", sources, titles, {});

    ASSERT_TRUE (result.message.isEmpty()) << result.message;
    EXPECT_EQ (result.saveTicket, 0);
    EXPECT_EQ (result.playlist.id, "pl-1");
    EXPECT_EQ (result.playlist.name, "Import");
    expectVerifiedRows (result, sources);

    const auto& rows = result.playlist.rows;
    EXPECT_EQ (rows[1].title, ja ("二").toStdString());
    EXPECT_EQ (rows[2].source, managed.getFullPathName().toStdString());   // left where it is
    EXPECT_NE (rows[0].id, rows[3].id);
    EXPECT_NE (rows[0].source, rows[3].source);                            // two copies of one file

    // Only the three copied rows are checked. Each is named by a 32-character lower-case hex id
    // with its extension lower-cased, so one.WAV becomes <id>.wav.
    for (const auto index : { 0, 1, 3 })
    {
        const auto& row = rows[static_cast<size_t> (index)];
        EXPECT_EQ (row.id.size(), 32u);
        EXPECT_EQ (juce::String (row.id).retainCharacters ("0123456789abcdef").length(), 32);
        EXPECT_EQ (juce::File (juce::String (row.source)).getParentDirectory(), scene.audio ("pl-1"));
        EXPECT_EQ (juce::File (juce::String (row.source)).getFileName(),
                   juce::String (row.id) + (index == 1 ? ".flac" : ".wav"));   // lower-case extension
    }

    // Exactly three entries means each temporary file was either renamed into place or removed.
    EXPECT_EQ (namesIn (scene.audio ("pl-1")).size(), 3);   // the copies only, no temporary file

    // The journal: the sources as given, complete, and the verified rows.
    EXPECT_EQ (result.journal.getParentDirectory(), scene.playlistFolder ("pl-1"));
    // The journal stays after success under the pending-copy- prefix. It records the sources
    // exactly as given, complete as a JSON true, and a catalog state holding only the finished
    // playlist.
    EXPECT_TRUE (result.journal.getFileName().startsWith ("pending-copy-"));
    const auto journal = readJson (result.journal);
    EXPECT_EQ (journal["complete"], juce::var (true));
    ASSERT_TRUE (journal["sources"].isArray());
    EXPECT_EQ (journal["sources"].size(), 4);
    EXPECT_EQ (journal["sources"][0].toString(), sources[0]);
    CatalogState state;
    ASSERT_TRUE (readCatalogJson (journal["state"], state).ok);
    ASSERT_EQ (state.document.playlists.size(), 1u);
    EXPECT_EQ (state.document.playlists[0], result.playlist);
    EXPECT_EQ (state.document.current, "pl-1");

    // Resuming the complete journal copies nothing and rewrites nothing.
    const auto before = scene.files();
    // An empty id, sources and titles plus a journal path is how a resume is asked for.
    const auto resumed = copyIntoLibrary (scene.root, {}, {}, {}, result.journal);
    EXPECT_TRUE (resumed.message.isEmpty()) << resumed.message;
    EXPECT_EQ (resumed.playlist, result.playlist);
    EXPECT_EQ (scene.files(), before);
}

TEST (CopyTransaction, BadRequestsAreRefusedBeforeAnythingIsWritten)
{
    CopyScene scene;
    // A real file that passes every check, so each case fails only on what it changes.
    const auto good = scene.source ("good.wav", 100, 1);
    // A folder whose name ends in .wav shows that an audio extension alone isn't enough.
    scene.sourceFolder.getChildFile ("folder.wav").createDirectory();
    const auto text = scene.source ("notes.txt", 100, 2);

    struct Case { const char* label; std::string id; juce::StringArray sources, titles; const char* message; };
    const std::vector<Case> cases {
        { "invalid id", "bad id", { good }, { "t" }, "Invalid copy request" },
        { "empty id", "", { good }, { "t" }, "Invalid copy request" },
        { "no sources", "pl", {}, {}, "Invalid copy request" },
        { "titles short", "pl", { good, good }, { "t" }, "Invalid copy request" },
        { "missing source", "pl", { good, scene.sourceFolder.getChildFile ("gone.wav").getFullPathName() }, { "a", "b" }, "Unsupported or missing source" },
        { "a folder", "pl", { scene.sourceFolder.getChildFile ("folder.wav").getFullPathName() }, { "a" }, "Unsupported or missing source" },
        { "not audio", "pl", { text }, { "a" }, "Unsupported or missing source" },
        { "relative", "pl", { "src/good.wav" }, { "a" }, "Unsupported or missing source" },
        { "home shorthand", "pl", { "~/good.wav" }, { "a" }, "Unsupported or missing source" },
    };

    const auto before = scene.files();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto result = copyIntoLibrary (scene.root, c.id, c.sources, c.titles, {});
        EXPECT_EQ (result.message, c.message);
        // Only failures of the request's shape return no journal path. Source failures name one
        // but, as the snapshot shows, create neither it nor the playlists folder.
        EXPECT_EQ (result.journal == juce::File(), juce::String (c.message) == "Invalid copy request");
        EXPECT_EQ (scene.files(), before);
        EXPECT_FALSE (scene.root.getChildFile ("playlists").exists());
    }
}

TEST (CopyTransaction, ASourceThatChangesDuringItsCopyLeavesNoDestination)
{
    // Two ways a source can change after its temporary copy is written: its size grows by a byte,
    // or only its modified time moves on by 1 ms at the same size.
    const std::vector<std::pair<const char*, std::function<void (const juce::File&)>>> changes {
        { "grows", [] (const juce::File& source) { source.appendText ("x"); } },
        { "same size, new time", [] (const juce::File& source)
          {
              const auto path = source.getFullPathName().toStdString();
              platform::setFileModifiedMillis (path, platform::readFileStatus (path).modifiedMillis + 1);
          } },
    };

    for (const auto& [label, change] : changes)
    {
        SCOPED_TRACE (label);
        CopyScene scene;
        const juce::StringArray sources { scene.source ("a.wav", 3000, 1), scene.source ("b.wav", 3000, 2) };
        CopyOptions options;
        // afterCopy runs once per copied source, after its temporary file is written and before
        // the source is checked again.
        options.afterCopy = [&] (const juce::File& source, const juce::File& temporary)
        {
            EXPECT_TRUE (temporary.existsAsFile());

            // Only b changes, so a's copy is verified and stays, while b leaves neither a
            // destination nor a temporary file.
            if (source.getFileName() == "b.wav")
                change (source);
        };

        const auto result = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {}, options);

        EXPECT_EQ (result.message, "Copy verification failed; record retained");
        // The audio folder holds a single file, a's copy.
        EXPECT_EQ (namesIn (scene.audio ("pl")), juce::StringArray (juce::File (juce::String (result.playlist.rows[0].source)).getFileName()));
        EXPECT_EQ (fileHash (juce::File (juce::String (result.playlist.rows[0].source))), fileHash (juce::File (sources[0])));
        EXPECT_EQ (readJson (result.journal)["complete"], juce::var (false));

        // Once the source holds still, the resume copies it.
        const auto resumed = copyIntoLibrary (scene.root, {}, {}, {}, result.journal);
        EXPECT_TRUE (resumed.message.isEmpty()) << resumed.message;
        expectVerifiedRows (resumed, sources);
    }
}

TEST (CopyTransaction, AnExistingDestinationIsNeverOverwritten)
{
    CopyScene scene;
    const juce::StringArray sources { scene.source ("a.wav", 2000, 1), scene.source ("b.wav", 2000, 2) };
    CopyOptions stopAtB;
    // Appending to b after its temporary copy fails verification, which stops the transaction with
    // b's destination still free.
    stopAtB.afterCopy = [] (const juce::File& source, const juce::File&) { if (source.getFileName() == "b.wav") source.appendText ("!"); };
    const auto stopped = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {}, stopAtB);
    ASSERT_EQ (stopped.message, "Copy verification failed; record retained");
    // b gets its first bytes back, though its modified time is now later.
    writeBytes (juce::File (sources[1]), patternBytes (2000, 2));   // b as it was

    // Someone else's file under b's destination name: kept, and the copy fails.
    const juce::File destinationB (juce::String (stopped.playlist.rows[1].source));
    writeBytes (destinationB, patternBytes (2000, 99));
    const auto journalBefore = readBytes (stopped.journal);
    // A conflict leaves both the foreign file and the journal with their bytes.
    const auto conflict = copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal);
    EXPECT_EQ (conflict.message, "Copy conflict; existing files retained");
    EXPECT_EQ (readBytes (destinationB), patternBytes (2000, 99));
    EXPECT_EQ (readBytes (stopped.journal), journalBefore);

    // A folder or a dangling link there is not replaced either.
    destinationB.deleteFile();
    // makeLink leaves a link to a target that doesn't exist. The resume must not follow it and
    // create nowhere.wav.
    makeLink (scene.scratch / "nowhere.wav", destinationB);
    EXPECT_EQ (copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal).message, "Copy conflict; existing files retained");
    EXPECT_TRUE (destinationB.isSymbolicLink());
    EXPECT_FALSE ((scene.scratch / "nowhere.wav").exists());

    // The same bytes already there (a stop after the rename) are accepted.
    destinationB.deleteFile();
    // Bytes equal to b's source under the destination name count as b's own finished copy, so the
    // resume accepts and verifies them.
    writeBytes (destinationB, patternBytes (2000, 2));
    const auto resumed = copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal);
    EXPECT_TRUE (resumed.message.isEmpty()) << resumed.message;
    expectVerifiedRows (resumed, sources);
}

TEST (CopyTransaction, ACopyTheDiskCannotHoldWritesNothingAndOneThatRunsOutOfRoomWaitsForIt)
{
    CopyScene scene;
    // A small tmpfs is mounted on the root. Without the privilege to mount, the test skips and
    // reports errno from the failed mount.
    const test::SmallDisk disk (scene.root, "72m");
    if (! disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror (errno);
    // Builds the expected message from a lead-in, the file name, and the needed and free sizes as
    // juce::File::descriptionOfSizeInBytes writes them.
    const auto text = [] (const char* what, const juce::String& name, int64_t needed, int64_t available)
    {
        return ja (what) + name + ja ("（必要 ") + juce::File::descriptionOfSizeInBytes (needed) + ja ("、空き ")
             + juce::File::descriptionOfSizeInBytes (available) + ja ("）");
    };

    // The room a copy leaves for the saves after it grows with the last snapshot.
    const struct { const char* what; size_t bytes, snapshot; bool fits; } requests[] = {
        { "larger than the room left", 10000000, 0, false },
        { "within the room left", 6000000, 0, true },
        { "within it but for the room the saves need", 6000000, 1000000, false },
    };
    for (const auto& r : requests)
    {
        SCOPED_TRACE (r.what);
        const auto snapshot = scene.root.getChildFile ("recovery/last-good.json");
        // deleteFile also succeeds when the file is already absent, so the rounds with no snapshot
        // pass on the first round too.
        ASSERT_TRUE (r.snapshot == 0 ? snapshot.deleteFile() : writeBytes (snapshot, std::string (r.snapshot, ' ')));
        // Earlier rounds' copies are removed, so each request measures the same disk.
        scene.root.getChildFile ("playlists").deleteRecursively();
        const auto source = scene.source ("Take 1.wav", r.bytes, 1);
        const auto before = scene.files();
        // Measured before the call. A refusal writes nothing, so the free size it reports equals
        // this one.
        const auto available = scene.root.getBytesFreeOnVolume();
        const auto result = copyIntoLibrary (scene.root, "pl", { source }, { "T" }, {});
        if (r.fits)
        {
            EXPECT_TRUE (result.message.isEmpty()) << result.message;
            continue;
        }
        // Needed is 67108864 plus the source bytes plus three times the snapshot. That gives
        // 77108864 for the first request, 73108864 for the second (which fits) and 76108864 for
        // the third.
        EXPECT_EQ (result.message, text ("空き容量が足りないためコピーしません: ", "Take 1.wav", 67108864 + (int64_t) (r.bytes + 3 * r.snapshot), available));
        // A refusal leaves every file as it was, with no playlists folder at all.
        EXPECT_EQ (scene.files(), before);
        EXPECT_FALSE (scene.root.getChildFile ("playlists").exists());
    }
    ASSERT_TRUE (scene.root.getChildFile ("playlists").deleteRecursively() && scene.root.getChildFile ("recovery").deleteRecursively());

    // Another program fills the disk after the first copy: the second one says so and leaves no
    // temporary file; the journal waits, copying nothing, until there is room again.
    const juce::StringArray sources { scene.source ("a.wav", 1000000, 2), scene.source ("b.wav", 1000000, 3) };
    CopyOptions fillAfterA;
    // disk.fill takes the free space once a's copy is done, so b's copy cannot be written.
    fillAfterA.afterCopy = [&disk] (const juce::File& source, const juce::File&) { if (source.getFileName() == "a.wav") disk.fill(); };
    const auto stopped = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {}, fillAfterA);
    // The message names b, the journal stays not complete, and only a's copy is in the audio
    // folder.
    EXPECT_EQ (stopped.message, ja ("ディスクがいっぱいになったためコピーを中止しました。記録は保持しています: ") + "b.wav");
    EXPECT_EQ (namesIn (scene.audio ("pl")), juce::StringArray (juce::File (juce::String (stopped.playlist.rows[0].source)).getFileName()));
    EXPECT_EQ (readJson (stopped.journal)["complete"], juce::var (false));

    const auto before = scene.files();
    const auto full = scene.root.getBytesFreeOnVolume();
    // The waiting resume counts only what is left: b's 1000000 bytes plus 67108864, so 68108864
    // needed against the full disk's free size. It writes nothing.
    const auto waiting = copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal);
    EXPECT_EQ (waiting.message, text ("空き容量ができるまでコピーの再開を待ちます: ", "b.wav", 67108864 + 1000000, full));
    EXPECT_EQ (scene.files(), before);

    // Removing the filler frees the room, and the same journal then finishes both rows.
    ASSERT_TRUE (disk.folder.getChildFile ("filler").deleteFile());
    const auto resumed = copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal);
    EXPECT_TRUE (resumed.message.isEmpty()) << resumed.message;
    expectVerifiedRows (resumed, sources);
}

// The pool runs two copies at once and a CD import may run beside them: what one writer is about
// to write is claimed, so another that measures the disk meanwhile does not count on the same
// room, nor on the room kept for the saves. Once the first is done, the second fits.
TEST (CopyTransaction, WritersAtOnceCannotTakeTheRoomKeptForTheSavesTogether)
{
    CopyScene scene;
    const test::SmallDisk disk (scene.root, "72m");
    if (! disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror (errno);
    // The second writer's file: 5000000 bytes into playlist pl-2.
    const auto other = scene.source ("b.wav", 5000000, 4);
    // The first copy writes a small file and then one of 5000000 bytes, and its hook runs between
    // the two.
    const juce::StringArray first { scene.source ("a.wav", 100000, 2), scene.source ("c.wav", 5000000, 3) };

    const struct { const char* what; bool copy; } writers[] = { { "another copy", true }, { "a CD import", false } };
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.what);
        ASSERT_TRUE (scene.root.getChildFile ("playlists").deleteRecursively());
        // Each alone fits: the room past what the saves keep holds one large file, not two.
        ASSERT_GE (scene.root.getBytesFreeOnVolume(), roomKeptForSaves (scene.root) + 5100000);
        // Worked: a's 100000 bytes plus c's 5000000 make 5100000, which fits above the kept room.
        // Adding b's 5000000 makes 10100000, which doesn't.
        ASSERT_LT (scene.root.getBytesFreeOnVolume(), roomKeptForSaves (scene.root) + 10100000);

        CopyResult second;
        const auto secondCopy = [&] { second = copyIntoLibrary (scene.root, "pl-2", { other }, { "B" }, {}); };
        if (w.copy)
        {
            // The second copy measures the disk while the first has copied its small file only.
            CopyOptions during;
            // When a's copy is done, the first copy still has c's 5000000 bytes to write. The
            // second copy measures the disk right then and must count those bytes as taken.
            during.afterCopy = [&] (const juce::File& source, const juce::File&) { if (source.getFileName() == "a.wav") secondCopy(); };
            const auto firstResult = copyIntoLibrary (scene.root, "pl-1", first, { "A", "C" }, {}, during);
            EXPECT_TRUE (firstResult.message.isEmpty()) << firstResult.message;
        }
        else
        {
            // Claims 5000000 bytes for an import folder. The claim lives until the end of this
            // block, and the second copy runs while it exists.
            const RoomClaim import (scene.root, scene.root.getChildFile ("imports"), 5000000);
            ASSERT_TRUE (import.granted());
            secondCopy();
        }
        // Either way, the second copy is refused before it writes anything, with the
        // not-enough-room message for b.wav.
        EXPECT_TRUE (second.message.startsWith (ja ("空き容量が足りないためコピーしません: ") + "b.wav")) << second.message;
        EXPECT_FALSE (scene.root.getChildFile ("playlists/pl-2").exists());   // nothing written

        // With pl-1's files removed and the import claim out of scope, the same request fits.
        scene.root.getChildFile ("playlists/pl-1").deleteRecursively();
        const auto later = copyIntoLibrary (scene.root, "pl-2", { other }, { "B" }, {});
        EXPECT_TRUE (later.message.isEmpty()) << later.message;
    }
}

TEST (CopyTransaction, AJournalThatCannotBeWrittenGivesTheWritersMessage)
{
    // A journal that cannot be written at all: the writer's message, nothing copied.
    CopyScene second;
    const juce::StringArray one { second.source ("a.wav", 1000, 3) };
    // The copy runs in a forked child, and its message comes back through output.
    const auto refused = platform::runInForkedChild ([&] (std::string& output)
    {
        output = copyIntoLibrary (second.root, "pl", one, { "A" }, {}).message.toStdString();
        return 0;
    }, 100);
    // The check is only that some message came back, not its text, since the text comes from the
    // journal's writer.
    EXPECT_FALSE (refused.output.empty());
    EXPECT_FALSE (second.audio ("pl").exists());
    // The playlist folder may exist, but it holds no file, not even a partial journal.
    EXPECT_TRUE (second.playlistFolder ("pl").findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST (CopyTransaction, CraftedJournalsAreRefusedAndLeftAsTheyAre)
{
    CopyScene scene;
    const juce::StringArray sources { scene.source ("a.wav", 1500, 1), scene.source ("b.mp3", 1500, 2) };
    const auto audio = scene.audio ("pl");
    // Rows shaped as the copy makes them: a 32-digit hex id and a destination in pl's audio folder
    // named by that id and the source's extension.
    const auto rowA = makeRow ("0123456789abcdef0123456789abcdef", "A", audio.getChildFile ("0123456789abcdef0123456789abcdef.wav").getFullPathName());
    const auto rowB = makeRow ("fedcba9876543210fedcba9876543210", "B", audio.getChildFile ("fedcba9876543210fedcba9876543210.mp3").getFullPathName());
    const auto valid = makePlaylist ("pl", "Import", { rowA, rowB });
    // Where a real journal would sit: pl's playlist folder, with the pending-copy- prefix.
    const auto journal = scene.playlistFolder ("pl").getChildFile ("pending-copy-crafted.json");

    // Each builder alters one thing in an otherwise valid journal, so each case shows which check
    // refuses it.
    auto withRow = [&] (int index, const Row& row)
    {
        auto playlist = valid;
        playlist.rows[static_cast<size_t> (index)] = row;
        return journalBytes (journalObject (sources, false, playlist));
    };
    auto withSources = [&] (const juce::var& list)
    {
        auto object = journalObject (sources, false, valid);
        object.getDynamicObject()->setProperty ("sources", list);
        return journalBytes (object);
    };
    // Pads to exactly size bytes, so for copyJournalSizeLimit + 1 the journal is one byte over.
    auto padded = [&] (int64_t size)
    {
        auto text = journalBytes (journalObject (sources, false, valid));
        text.insert (text.size() - 1, std::string (static_cast<size_t> (size) - text.size(), ' '));
        return text;
    };
    // The state holds two playlists where a journal holds only one.
    auto twoPlaylists = [&]
    {
        CatalogState state;
        state.document.playlists = { valid, makePlaylist ("other", "Other", {}) };
        auto object = journalObject (sources, false, valid);
        object.getDynamicObject()->setProperty ("state", catalogToJson (state));
        return journalBytes (object);
    };

    // Where a journal sits is checked as well as what it says. One outside the root, in another
    // playlist's folder or in the audio folder is refused as invalid.
    const auto invalidRecord = "Copy recovery record is invalid; files retained";
    // A destination must be the row's own id plus an audio extension, in this playlist's audio
    // folder. A path through "..", an id with a digit added, another playlist's folder, .json, or
    // a place outside the root each gets this message.
    const auto unsafe = "Unsafe recovery destination; files retained";
    // Second sources that fail in turn: a number, an existing .txt file and a relative path.
    const juce::Array<juce::var> numberSource { sources[0], 7 };
    const juce::Array<juce::var> textSource { sources[0], scene.source ("c.txt", 10, 3) };
    const juce::Array<juce::var> relativeSource { sources[0], "src/b.mp3" };
    // One source for two rows.
    const juce::Array<juce::var> oneSource { sources[0] };

    struct Case { const char* label; std::string bytes; juce::File at; const char* message; };
    const std::vector<Case> cases {
        { "outside the root", journalBytes (journalObject (sources, false, valid)), scene.scratch / "pending-copy-x.json", invalidRecord },
        { "16 MiB + 1", padded (copyJournalSizeLimit + 1), journal, invalidRecord },
        { "not JSON", "{\"sources\": [", journal, invalidRecord },
        { "an array", "[1, 2]", journal, invalidRecord },
        { "sources not an array", withSources ("x"), journal, invalidRecord },
        { "two playlists", twoPlaylists(), journal, invalidRecord },
        { "in another playlist's folder", journalBytes (journalObject (sources, false, valid)),
          scene.playlistFolder ("other").getChildFile ("pending-copy-x.json"), invalidRecord },
        { "in the audio folder", journalBytes (journalObject (sources, false, valid)), audio.getChildFile ("pending-copy-x.json"), invalidRecord },
        { "a source that is a number", withSources (numberSource), journal, "Invalid copy source" },
        { "a source that is not audio", withSources (textSource), journal, "Invalid copy source" },
        { "a relative source", withSources (relativeSource), journal, "Invalid copy source" },
        { "fewer sources than rows", withSources (oneSource), journal, "Invalid copy recovery length" },
        { "a traversal destination", withRow (1, makeRow (rowB.id, "B", audio.getFullPathName() + "/../../../" + juce::String (rowB.id) + ".mp3")), journal, unsafe },
        { "a foreign id", withRow (1, makeRow (rowB.id, "B", audio.getChildFile (juce::String (rowA.id) + "0.mp3").getFullPathName())), journal, unsafe },
        { "another playlist's audio", withRow (1, makeRow (rowB.id, "B", scene.audio ("other").getChildFile (juce::String (rowB.id) + ".mp3").getFullPathName())), journal, unsafe },
        { "a destination that is not audio", withRow (1, makeRow (rowB.id, "B", audio.getChildFile (juce::String (rowB.id) + ".json").getFullPathName())), journal, unsafe },
        { "a destination outside the root", withRow (1, makeRow (rowB.id, "B", (scene.scratch / (juce::String (rowB.id) + ".mp3")).getFullPathName())), journal, unsafe },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Written before the snapshot is taken, so the check below shows that reading the journal
        // changes nothing, the journal included.
        ASSERT_TRUE (writeBytes (c.at, c.bytes));
        const auto before = scene.files();
        const auto result = copyIntoLibrary (scene.root, {}, {}, {}, c.at);

        EXPECT_EQ (result.message, c.message);
        // The result names the journal it was given, even when it refuses it.
        EXPECT_EQ (result.journal, c.at);
        EXPECT_EQ (scene.files(), before);   // nothing written, nothing removed
        // In the case that puts the journal in the audio folder, that journal is the one entry
        // allowed there.
        auto created = namesIn (audio);
        created.removeString (c.at.getFileName());
        EXPECT_TRUE (created.isEmpty()) << created.joinIntoString (", ");
        // The cases share a few paths, so each journal is removed before the next case.
        c.at.deleteFile();
    }
}

TEST (CopyTransaction, JournalsThatAreValidAtTheLimitsResume)
{
    // complete counts only as JSON true. Missing, the string "true" and the number 1 all mean not
    // complete, so the resume copies.
    const std::vector<std::pair<const char*, juce::var>> completes {
        { "complete missing", juce::var() }, { "complete a string", "true" }, { "complete a number", 1 }, { "exactly 16 MiB", false } };

    for (const auto& [label, complete] : completes)
    {
        SCOPED_TRACE (label);
        CopyScene scene;
        const juce::StringArray sources { scene.source ("a.wav", 1500, 1) };
        const auto row = makeRow ("0123456789abcdef0123456789abcdef", "A",
                                  scene.audio ("pl").getChildFile ("0123456789abcdef0123456789abcdef.wav").getFullPathName());
        auto bytes = journalBytes (journalObject (sources, complete, makePlaylist ("pl", "Import", { row })));

        // Padded to exactly copyJournalSizeLimit bytes, one fewer than the size refused in the
        // crafted cases.
        if (juce::String (label) == "exactly 16 MiB")
            bytes.insert (bytes.size() - 1, std::string (static_cast<size_t> (copyJournalSizeLimit) - bytes.size(), ' '));

        const auto journal = scene.playlistFolder ("pl").getChildFile ("pending-copy-1.json");
        writeBytes (journal, bytes);
        const auto result = copyIntoLibrary (scene.root, {}, {}, {}, journal);

        EXPECT_TRUE (result.message.isEmpty()) << result.message;   // treated as not complete: copied
        expectVerifiedRows (result, sources);
        const auto written = readJson (journal);
        // The rewrite sets complete to true and keeps sources as the first member.
        EXPECT_EQ (written["complete"], juce::var (true));
        EXPECT_EQ (written.getDynamicObject()->getProperties().getName (0).toString(), "sources");   // members keep their places
    }
}

TEST (CopyTransaction, ACompleteJournalOnlyChecksItsCopies)
{
    CopyScene scene;
    const juce::StringArray sources { scene.source ("a.wav", 1500, 1), scene.source ("b.wav", 1500, 2) };
    const auto done = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {});
    ASSERT_TRUE (done.message.isEmpty());

    // The sources may go away once the copies are made.
    juce::File (sources[0]).deleteFile();
    // Once complete, the journal no longer needs its sources; only the copies are checked.
    EXPECT_TRUE (copyIntoLibrary (scene.root, {}, {}, {}, done.journal).message.isEmpty());

    // A copy altered afterwards is reported and left alone, and so is the journal.
    const juce::File copyB (juce::String (done.playlist.rows[1].source));
    const auto path = copyB.getFullPathName().toStdString();
    // Only the copy's modified time moves, by 5 ms, and that alone is reported as a changed copy.
    platform::setFileModifiedMillis (path, platform::readFileStatus (path).modifiedMillis + 5);
    const auto before = scene.files();
    EXPECT_EQ (copyIntoLibrary (scene.root, {}, {}, {}, done.journal).message, "Saved copy changed; record retained");
    EXPECT_EQ (scene.files(), before);

    // A missing copy gets the same message.
    copyB.deleteFile();
    EXPECT_EQ (copyIntoLibrary (scene.root, {}, {}, {}, done.journal).message, "Saved copy changed; record retained");
}

TEST (CopyTransaction, MissingFilesOnResumeKeepTheJournalAndEarlierCopies)
{
    CopyScene scene;
    // Audio already under the root, in another playlist's folder, so its row keeps that path
    // instead of getting a copy.
    const auto managed = scene.root.getChildFile ("playlists/other/audio/kept.wav");
    writeBytes (managed, patternBytes (100, 5));
    const juce::StringArray sources { scene.source ("a.wav", 1500, 1), managed.getFullPathName(), scene.source ("b.wav", 1500, 2) };
    CopyOptions stop;
    stop.afterCopy = [] (const juce::File& source, const juce::File&) { if (source.getFileName() == "b.wav") source.appendText ("!"); };
    // Stops at b, after a's copy and the kept row.
    const auto stopped = copyIntoLibrary (scene.root, "pl", sources, { "A", "K", "B" }, {}, stop);
    ASSERT_EQ (stopped.message, "Copy verification failed; record retained");
    const auto journalBytesBefore = readBytes (stopped.journal);
    const juce::File copyA (juce::String (stopped.playlist.rows[0].source));

    // The deleted source belongs to b, the row still to be copied.
    juce::File (sources[2]).deleteFile();
    EXPECT_EQ (copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal).message, "Copy source is missing; record retained");

    // With both gone, the report names the managed file.
    managed.deleteFile();
    EXPECT_EQ (copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal).message, "Managed audio is missing");

    // Neither failed resume touched the journal or a's copy.
    EXPECT_EQ (readBytes (stopped.journal), journalBytesBefore);
    EXPECT_EQ (readBytes (copyA), patternBytes (1500, 1));
}

TEST (CopyTransaction, AResumeRemovesThePartialFilesOfItsOwnRowsAndNothingElse)
{
    for (const bool complete : { false, true })
    {
        SCOPED_TRACE (complete ? "complete journal" : "journal not complete");
        CopyScene scene;
        const juce::StringArray sources { scene.source ("a.wav", 1500, 1), scene.source ("b.MP3", 1500, 2) };
        CopyOptions stop;
        // Only the run whose journal must stay not complete fails b's verification; the other run
        // completes.
        stop.afterCopy = [complete] (const juce::File& source, const juce::File&)
        {
            if (! complete && source.getFileName() == "b.MP3")
                source.appendText ("!");
        };
        const auto stopped = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {}, stop);
        ASSERT_EQ (stopped.message.isEmpty(), complete) << stopped.message;
        // b gets its first bytes back so that the resume can verify it.
        writeBytes (juce::File (sources[1]), patternBytes (1500, 2));

        // What stops in the middle of copies leave: partial files under the rows' temporary names.
        const auto idA = juce::String (stopped.playlist.rows[0].id);
        const auto idB = juce::String (stopped.playlist.rows[1].id);
        const auto audio = scene.audio ("pl");
        // Names the resume must remove: a row id, _temp, eight lower-case hex digits and the row's
        // lower-cased extension.
        const juce::StringArray partial { idA + "_temp1a2b3c4d.wav", idA + "_tempffffffff.wav", idB + "_temp00000000.mp3" };

        // Names that are not exactly those: another transaction's row, other digits or extensions.
        const juce::StringArray foreign {
            "0123456789abcdef0123456789abcdef_temp1a2b3c4d.wav", idA + "_temp1a2b3c4.wav", idA + "_temp1a2b3c4d0.wav",
            idA + "_temp1A2B3C4D.wav", idA + "_temp1a2b3c4d.mp3", idB + "_temp1a2b3c4d.MP3", idA + "_temp1a2b3c4d.wav.part",
            "x" + idA + "_temp1a2b3c4d.wav",
        };

        for (const auto& name : partial)
            writeBytes (audio.getChildFile (name), patternBytes (700, 1));

        // Among these are upper-case hex digits, the other row's extension, .MP3 instead of .mp3,
        // a trailing .part and a leading x. Each is kept with its own content.
        for (const auto& name : foreign)
            writeBytes (audio.getChildFile (name), "keep " + name.toStdString());

        // A folder bearing a partial file's exact name is kept with its content; only files go.
        const auto folderNamedLikeOne = audio.getChildFile (idB + "_temp11111111.mp3");
        writeBytes (folderNamedLikeOne.getChildFile ("inside.txt"), "keep");

        const auto resumed = copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal);
        EXPECT_TRUE (resumed.message.isEmpty()) << resumed.message;
        expectVerifiedRows (resumed, sources);

        for (const auto& name : partial)
            EXPECT_FALSE (audio.getChildFile (name).exists()) << name;

        for (const auto& name : foreign)
            EXPECT_EQ (readBytes (audio.getChildFile (name)), "keep " + name.toStdString()) << name;

        EXPECT_EQ (readBytes (folderNamedLikeOne.getChildFile ("inside.txt")), "keep");
    }
}

TEST (CopyTransaction, ANewRequestLeavesPartialFilesOfOtherTransactionsAlone)
{
    // Two transactions may run at once on one playlist: a new one never touches the other's files.
    CopyScene scene;
    // A temporary name with an id that isn't a row of this request.
    const auto other = scene.audio ("pl").getChildFile ("0123456789abcdef0123456789abcdef_temp1a2b3c4d.wav");
    writeBytes (other, patternBytes (700, 1));

    const auto result = copyIntoLibrary (scene.root, "pl", { scene.source ("a.wav", 1500, 1) }, { "A" }, {});
    EXPECT_TRUE (result.message.isEmpty()) << result.message;
    // Left byte for byte as it was.
    EXPECT_EQ (readBytes (other), patternBytes (700, 1));
}

TEST (CopyTransaction, AFailedResumeKeepsItsJournalAndCopiesButNotItsPartialFiles)
{
    CopyScene scene;
    const juce::StringArray sources { scene.source ("a.wav", 1500, 1), scene.source ("b.wav", 1500, 2) };
    CopyOptions stop;
    stop.afterCopy = [] (const juce::File& source, const juce::File&) { if (source.getFileName() == "b.wav") source.appendText ("!"); };
    const auto stopped = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {}, stop);
    ASSERT_EQ (stopped.message, "Copy verification failed; record retained");
    const auto journal = readBytes (stopped.journal);
    // A partial file for b's row, as a stop in the middle of a copy would leave it.
    const auto partial = scene.audio ("pl").getChildFile (juce::String (stopped.playlist.rows[1].id) + "_temp1a2b3c4d.wav");
    writeBytes (partial, patternBytes (700, 2));

    juce::File (sources[1]).deleteFile();
    EXPECT_EQ (copyIntoLibrary (scene.root, {}, {}, {}, stopped.journal).message, "Copy source is missing; record retained");
    // The failed resume still removes its own row's partial file, while the journal and a's copy
    // keep their bytes.
    EXPECT_FALSE (partial.exists());
    EXPECT_EQ (readBytes (stopped.journal), journal);
    EXPECT_EQ (readBytes (juce::File (juce::String (stopped.playlist.rows[0].source))), patternBytes (1500, 1));
}

TEST (CopyTransaction, JournalsLargerThanTheirReaderAcceptsAreNotWritten)
{
    // A request whose first journal would be too large: refused with the writer's message.
    {
        CopyScene scene;
        juce::StringArray sources, titles;

        // Twenty sources and titles make a first journal that outgrows a 4000-byte limit.
        for (int i = 0; i < 20; ++i)
        {
            sources.add (scene.source ("s" + juce::String (i) + ".wav", 100, static_cast<uint32_t> (i)));
            titles.add ("T");
        }

        CopyOptions options;
        options.journalSizeLimit = 4000;
        const auto result = copyIntoLibrary (scene.root, "pl", sources, titles, {}, options);
        // Refused before any copy: there is no journal file and no audio folder.
        EXPECT_TRUE (result.message.isNotEmpty());
        EXPECT_FALSE (result.journal.exists());
        EXPECT_FALSE (scene.audio ("pl").exists());
    }

    // A final journal that would outgrow the limit: the copies stay, the journal keeps saying
    // "not complete", and the journal as written can be resumed with room to spare.
    CopyScene scene;
    const juce::StringArray sources { scene.source ("a.wav", 1500, 1), scene.source ("b.wav", 1500, 2) };
    // A full run measures the final journal's size.
    const auto measured = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {});
    ASSERT_TRUE (measured.message.isEmpty());
    CopyOptions tight;
    tight.journalSizeLimit = measured.journal.getSize() - 1;   // the same request writes the same lengths
    // The first journal, written before complete is set, fits this limit. The final one is one
    // byte too large.
    const auto result = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {}, tight);

    EXPECT_TRUE (result.message.isNotEmpty());
    ASSERT_TRUE (result.journal.existsAsFile());
    EXPECT_EQ (readJson (result.journal)["complete"], juce::var (false));
    EXPECT_LE (result.journal.getSize(), tight.journalSizeLimit);
    // The journal left behind resumes under the default limit.
    EXPECT_TRUE (copyIntoLibrary (scene.root, {}, {}, {}, result.journal).message.isEmpty());
}

TEST (CopyTransaction, CopiesAreOnTheDiskBeforeTheJournalSaysComplete)
{
    CopyScene scene;
    const juce::StringArray sources { scene.source ("a.wav", 1500, 1), scene.source ("b.wav", 1500, 2) };
    // The seam records file operations for its scope, and recorded() returns them in order, each
    // with its path.
    platform::ScopedFileFaults seam;
    FileFaults::startRecording();
    const auto result = copyIntoLibrary (scene.root, "pl", sources, { "A", "B" }, {});
    const auto ops = FileFaults::recorded();
    ASSERT_TRUE (result.message.isEmpty());

    const auto audioPath = scene.audio ("pl").getFullPathName().toStdString();
    // Returns the index of the first recorded op of this kind, at or after from, whose path
    // contains the fragment, or -1 if there is none.
    auto indexOf = [&] (FileOp op, const std::string& path, size_t from = 0)
    {
        for (size_t i = from; i < ops.size(); ++i)
            if (ops[i].op == op && ops[i].path.find (path) != std::string::npos)
                return static_cast<int> (i);

        return -1;
    };

    int lastFolderSync = -1;

    for (const auto& row : result.playlist.rows)
    {
        const auto destination = row.source;
        // Temporary names start with the row id and _temp, so this fragment finds the sync of the
        // row's own temporary file.
        const auto temporary = juce::File (juce::String (destination)).getFileNameWithoutExtension().toStdString() + "_temp";
        const auto synced = indexOf (FileOp::syncFile, temporary);
        const auto renamed = indexOf (FileOp::renameFile, destination);
        // The search starts at the rename. A missing rename's -1 is clamped to 0 before the cast
        // to size_t.
        const auto folderSynced = indexOf (FileOp::syncFolder, audioPath, static_cast<size_t> (std::max (renamed, 0)));
        EXPECT_GE (synced, 0);
        // For each row, the temporary is synced, then renamed onto its destination, and then the
        // audio folder is synced.
        EXPECT_LT (synced, renamed);
        EXPECT_LT (renamed, folderSynced);
        lastFolderSync = std::max (lastFolderSync, folderSynced);
    }

    // The second journal write (the one that says complete) starts after all of that.
    const auto firstJournal = indexOf (FileOp::createFile, "pending-copy-");
    // The second createFile of a pending-copy- path is the rewrite that says complete, and it must
    // follow every row's folder sync.
    const auto secondJournal = indexOf (FileOp::createFile, "pending-copy-", static_cast<size_t> (firstJournal + 1));
    EXPECT_GE (firstJournal, 0);
    EXPECT_GT (secondJournal, lastFolderSync);
}

TEST (CopyTransaction, AFailedFlushOrRenameLeavesNoDestinationAndNoTemporaryFile)
{
    // Each op is made to fail with EIO on paths containing /audio/. That covers the temporaries
    // and destinations, while the journal in the playlist folder is written normally.
    for (const auto op : { FileOp::syncFile, FileOp::renameFile, FileOp::writeFile, FileOp::createFile })
    {
        SCOPED_TRACE (platform::fileOpName (op));
        CopyScene scene;
        const juce::StringArray sources { scene.source ("a.wav", 1500, 1) };
        platform::ScopedFileFaults seam;
        platform::FileFault fault;
        fault.error = EIO;
        fault.op = op;
        fault.pathContains = "/audio/";
        FileFaults::arm (fault);
        const auto result = copyIntoLibrary (scene.root, "pl", sources, { "A" }, {});

        // Whichever step fails, the result is the same verification message, an empty audio folder
        // and a journal still not complete.
        EXPECT_EQ (result.message, "Copy verification failed; record retained");
        EXPECT_TRUE (namesIn (scene.audio ("pl")).isEmpty());
        EXPECT_EQ (readJson (result.journal)["complete"], juce::var (false));
    }
}

TEST (CopyTransaction, FilesMatchComparesEveryByte)
{
    ScratchFolder scratch { "match" };
    const auto a = scratch / "a.bin";
    const auto b = scratch / "b.bin";
    scratch.path().getChildFile ("folder").createDirectory();

    // Sizes at and around 65536 and its multiples, plus zero and one, so a difference near each of
    // these sizes is checked.
    for (const size_t size : { size_t { 0 }, size_t { 1 }, size_t { 65535 }, size_t { 65536 }, size_t { 65537 }, size_t { 131072 }, size_t { 196608 } })
    {
        SCOPED_TRACE (size);
        const auto bytes = patternBytes (size, static_cast<uint32_t> (size));
        writeBytes (a, bytes);
        writeBytes (b, bytes);
        EXPECT_TRUE (filesMatch (a, b));

        if (size == 0)
            continue;

        for (const size_t at : { size_t { 0 }, size / 2, size - 1 })
        {
            auto changed = bytes;
            // Flips the lowest bit of the first, middle and last byte in turn.
            changed[at] = static_cast<char> (changed[at] ^ 0x01);
            writeBytes (b, changed);
            EXPECT_FALSE (filesMatch (a, b)) << "byte " << at;
        }

        // A file one byte longer or one byte shorter, with otherwise equal contents, is a
        // mismatch.
        writeBytes (b, bytes + "x");
        EXPECT_FALSE (filesMatch (a, b));
        writeBytes (b, bytes.substr (0, size - 1));
        EXPECT_FALSE (filesMatch (a, b));
    }

    // A missing file on either side gives false, and so does a folder, even compared with itself.
    EXPECT_FALSE (filesMatch (a, scratch / "missing.bin"));
    EXPECT_FALSE (filesMatch (scratch / "missing.bin", scratch / "missing2.bin"));
    EXPECT_FALSE (filesMatch (scratch / "folder", scratch / "folder"));
}
