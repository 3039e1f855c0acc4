// The CD import worker: requests, the import transaction and the recovery record.
#include "app/cd/AudioCdImport.h"

#include "audio/media/MediaLoad.h"
#include "platform/DurableFile.h"
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"
#include "session/AtomicFileWriter.h"
#include "session/CatalogId.h"
#include "session/CatalogValidation.h"
#include "session/DiskRoom.h"
#include "session/FileSignature.h"
#include "session/SessionDocuments.h"
#include "session/UiText.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel
{
namespace
{
// The file name the record is written under inside the staging folder, so the final rename carries
// it into the playlist folder, where resumeRecords and clearRecovery look for it by the same name.
const char* const recordName = "pending-import.json";
// Shared by run and import: both report a cancel with this text through translate, and import also
// throws it through fail for its catch to map.
const char* const cancelledText = "CD取込をキャンセルしました";

// Every import failure leaves through this exception. Import's catch turns its text into the
// published error with translateMessage, unless a cancel was requested.
[[noreturn]] void fail (const char* japaneseText)
{
    throw std::runtime_error (japaneseText);
}

juce::String twoDigits (int number)
{
    return juce::String (number).paddedLeft ('0', 2);
}

/** A name of the form the importer gives its staging folders: 32 lower-case hexadecimal digits. */
bool isStagingName (const juce::String& name)
{
    // Guards removeStaleStaging, so any folder under imports with another name is left in place.
    return name.length() == 32 && name.containsOnly ("0123456789abcdef");
}

platform::EntryKind entryKind (const juce::File& file)
{
    // removeTree and the staging checks use this to recurse into, or remove, only what is reported
    // as a real directory.
    return platform::readEntryKind (file.getFullPathName().toStdString());
}

/** Removes a folder and everything in it without following a link: a link is removed itself,
    never what it points at. */
void removeTree (const juce::File& folder)
{
    // Children are listed without following links, so a link to a folder is an entry of its own.
    // Unless it is reported as a directory, it goes to removeQuietly.
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
    {
        switch (entryKind (child))
        {
            case platform::EntryKind::directory:  removeTree (child); break;
            // An entry that vanished between the listing and this check needs nothing.
            case platform::EntryKind::absent:     break;
            default:                              platform::removeQuietly (child.getFullPathName().toStdString()); break;
        }
    }
    // Runs last because deleteFile removes a directory only once it is empty.
    folder.deleteFile();
}

/** True when the row's source lies below `folder` by its text alone (no "." or ".." step). */
bool liesBelow (const std::string& source, const juce::File& folder)
{
    // The trailing slash keeps a sibling such as audio2 from counting as below audio.
    const auto prefix = folder.getFullPathName() + "/";
    const auto text = juce::String::fromUTF8 (source.c_str());
    if (! text.startsWith (prefix))
        return false;

    // With folder /d/playlists/X/audio, the source /d/playlists/X/audio/Track01.wav gives the
    // single step Track01.wav and passes. A source ending in /audio/../y fails on its ".." step,
    // and one equal to the prefix yields no usable step and fails.
    const auto steps = juce::StringArray::fromTokens (text.substring (prefix.length()), "/", "");
    return ! steps.isEmpty()
        && std::none_of (steps.begin(), steps.end(),
                         [] (const juce::String& s) { return s.isEmpty() || s == "." || s == ".."; });
}

/** The recovery record of a playlist: a whole-state document that holds only it. */
juce::String recordText (const Playlist& playlist)
{
    // A fresh state holding only this playlist, marked current. resumeRecords accepts the record
    // only if it reads back as exactly one playlist whose id equals the folder name.
    CatalogState state;
    state.document.playlists.push_back (playlist);
    state.document.current = playlist.id;
    return sessionJsonText (catalogToJson (state));
}
} // namespace

// The worker starts at once. It first resumes recovery records and clears stale staging folders,
// then serves requests until the destructor sets stopRequested.
AudioCdImport::AudioCdImport (const juce::File& root, CdImportSetup s)
    : dataRoot (root), setup (std::move (s)), worker ([this] { platform::nameCurrentThread ("cd import"); run(); })
{
}

AudioCdImport::~AudioCdImport()
{
    {
        // Both flags go up under the lock, so the idle wait's predicate sees stopRequested.
        // cancelRequested is the flag handed to the disc read, rip, encode and load calls, so a
        // running import is asked to stop too.
        std::lock_guard<std::mutex> lock (mutex);
        stopRequested = true;
        cancelRequested = true;
    }
    // Wakes the idle wait in run, whose predicate checks stopRequested.
    wake.notify_all();

    // Joining itself would throw out of a destructor; destroying the importer from its own worker
    // is a programming error.
    if (worker.get_id() == std::this_thread::get_id())
    {
        jassertfalse;
        worker.detach();
        return;
    }
    // Blocks until run returns. A running import ends through its catch, which removes its staging
    // folder.
    worker.join();
}

bool AudioCdImport::start (CdImportOptions options)
{
    // Trimmed first, so a name of only spaces counts as empty in the check below.
    options.playlistName = options.playlistName.trim();
    auto& tracks = options.tracks;
    // Sorting puts duplicates side by side for adjacent_find and the extremes at front and back,
    // so only those two need range checks. For example, {3, 1, 3} sorts to {1, 3, 3} and is
    // refused. Import later rips in this ascending order.
    std::sort (tracks.begin(), tracks.end());

    if (options.discKey.isEmpty() || tracks.empty() || tracks.size() > 99 || tracks.front() <= 0
        || tracks.back() >= 100 || std::adjacent_find (tracks.begin(), tracks.end()) != tracks.end()
        || options.playlistName.isEmpty())
        return false;

    // Only these MP3 sample rates and bitrates are accepted. A WAV request ignores both fields.
    if (options.mp3)
    {
        const int rates[] = { 32000, 44100, 48000 };
        const int bitrates[] = { 128, 192, 256, 320 };
        if (std::find (std::begin (rates), std::end (rates), options.mp3SampleRate) == std::end (rates)
            || std::find (std::begin (bitrates), std::end (bitrates), options.mp3BitrateKbps) == std::end (bitrates))
            return false;
    }

    {
        std::lock_guard<std::mutex> lock (mutex);
        // One import at a time: a start while a request is queued or running returns false and
        // leaves that request untouched.
        if (busy)
            return false;
        busy = true;
        progress = 0.0;
        error.clear();
        status = translate ("CD取込を準備中");
        cancelRequested = false;
        // run takes the request by swap, so start never waits for the worker.
        request = std::move (options);
    }
    wake.notify_all();
    return true;
}

void AudioCdImport::cancel()
{
    // Busy, status and error are left to the worker, which reports the cancel once the request or
    // import it is on ends.
    cancelRequested = true;
}

CdImportState AudioCdImport::snapshot() const
{
    std::lock_guard<std::mutex> lock (mutex);
    // Copied under the lock, so all five fields come from one moment.
    return { discs, busy, progress, status, error };
}

// Gives out finished playlists in the order they were queued, each once. Records resumed at
// startup come first, in folder-name order, followed by completed imports.
std::optional<Playlist> AudioCdImport::takeImported()
{
    std::lock_guard<std::mutex> lock (mutex);
    if (finished.empty())
        return {};
    auto playlist = std::move (finished.front());
    finished.erase (finished.begin());
    return playlist;
}

void AudioCdImport::clearRecovery (const std::string& playlistId)
{
    // Only an id that passes isValidId is joined into a path.
    if (! isValidId (playlistId))
        return;
    const auto record = dataRoot.getChildFile ("playlists").getChildFile (playlistId).getChildFile (recordName);
    // The record is removed only when it is reported as otherFile; an absent record, or a
    // directory of that name, is left alone.
    if (entryKind (record) == platform::EntryKind::otherFile)
        platform::removeDurably (record.getFullPathName().toStdString());
}

// Called from the worker, including inside the rip callback; snapshot reads these values under the
// same lock.
void AudioCdImport::setProgress (double value, const juce::String& text)
{
    std::lock_guard<std::mutex> lock (mutex);
    progress = value;
    status = text;
}

void AudioCdImport::step (const juce::String& name) const
{
    // The hook from setup is called after each named stage (staging, ripped N, encoded N, verified
    // N, record, moved, committed). If it throws inside import, the catch treats that as a failure
    // of the import.
    if (setup.afterStep)
        setup.afterStep (name);
}

void AudioCdImport::run()
{
    // Both run before the first request is taken, so no import of this worker is under imports
    // yet.
    resumeRecords();
    removeStaleStaging();

    // Each pass either serves one request or, when none is queued, refreshes the disc list and
    // waits up to listIntervalMs for a request or a stop.
    while (! stopRequested)
    {
        std::optional<CdImportOptions> next;
        {
            std::lock_guard<std::mutex> lock (mutex);
            next.swap (request);
        }

        if (! next)
        {
            // Scans outside the lock, with stopRequested as its stop flag, so a slow scan never
            // holds up snapshot or start.
            auto found = listDiscs (&stopRequested);
            std::unique_lock<std::mutex> lock (mutex);
            discs = std::move (found);
            // The predicate returns at once if start queued a request during the scan, so a notify
            // sent before the wait began is not lost.
            wake.wait_for (lock, std::chrono::milliseconds (setup.listIntervalMs),
                           [this] { return request.has_value() || stopRequested; });
            continue;
        }

        // A cancel that came before the disc was found is reported as what it is, whether it came
        // before this worker took the request or while it looked for the disc.
        std::optional<CdDisc> disc;
        if (! cancelRequested)
        {
            // A fresh listing rather than the cached discs, so the request is matched against what
            // is in the drive now.
            const auto listed = listDiscs (&cancelRequested);
            const auto match = std::find_if (listed.begin(), listed.end(),
                                             [&] (const CdDisc& d) { return d.discKey == next->discKey; });
            if (match != listed.end())
                disc = *match;
        }

        // Checked again because a cancel during listDiscs can cut the listing short; that case is
        // then reported as a cancel, not as a missing disc.
        if (disc && ! cancelRequested)
        {
            import (*disc, *next);
            continue;
        }

        std::lock_guard<std::mutex> lock (mutex);
        // This path ends the request without importing; error and busy change under one lock, so
        // snapshot sees them together.
        if (cancelRequested)
        {
            error = translate (cancelledText);
            status.clear();
        }
        else
        {
            error = translate ("選択した音楽CDがありません。ディスクを確認してください");
        }
        busy = false;
    }
}

void AudioCdImport::import (const CdDisc& disc, const CdImportOptions& options)
{
    // Everything is staged in imports/<id>, the recovery record is written there, and the folder
    // is renamed to playlists/<id> in one step. A crash before the rename leaves a staging folder
    // for removeStaleStaging; a crash after it leaves a playlist folder whose record resumeRecords
    // picks up.
    const auto id = newCatalogId();
    const auto imports = dataRoot.getChildFile ("imports");
    const auto staging = imports.getChildFile (id);
    const auto finalFolder = dataRoot.getChildFile ("playlists").getChildFile (id);
    // Set only in the final locked block; afterwards an exception from the last step hook must
    // neither remove anything nor overwrite the success state.
    bool committed = false;

    try
    {
        const auto audio = staging.getChildFile ("audio");
        if (platform::createFolderChain (audio.getFullPathName().toStdString()).failed())
            fail ("CD取込先を作成できません");
        step ("staging");

        auto device = openDrive (disc.drive);
        // Re-reads the disc key through the open device. It runs before the first rip and after
        // the last track, so a disc swapped in between fails the import.
        const auto discNow = [&]
        {
            auto read = readDisc (*device, disc.drive, &cancelRequested);
            return read && read->discKey == disc.discKey;
        };
        if (! discNow())
            fail ("音楽CDが入れ替わりました");

        std::vector<CdTrack> tracks;
        // Follows the sorted request order; a number not on the disc fails the whole import before
        // any track is ripped.
        for (int number : options.tracks)
        {
            const auto found = std::find_if (disc.tracks.begin(), disc.tracks.end(),
                                             [number] (const CdTrack& t) { return t.number == number; });
            if (found == disc.tracks.end())
                fail ("CDトラック番号が不正です");
            tracks.push_back (*found);
        }

        // The import claims what it writes with the room kept for the saves left over, as a
        // library copy does, and holds the claim until its tracks are in the library.
        std::int64_t needed = 0;
        // Raw sector bytes per track, doubled for MP3 because the WAV and its MP3 exist side by
        // side until the WAV is removed.
        for (const auto& track : tracks)
            needed += (std::int64_t) track.sectorCount * platform::CdDevice::sectorBytes * (options.mp3 ? 2 : 1);
        const RoomClaim room (dataRoot, staging, needed);
        if (! room.granted())
            fail ("CD取込に必要な空き容量を確認できません");

        Playlist playlist;
        playlist.id = id;
        playlist.name = options.playlistName.toStdString();

        // Each track owns 1/n of the progress. Ripping fills its first 0.7, encoding starts at 0.7
        // and verifying at 0.9. For example, track 2 of 4, half ripped, shows (1 + 0.35) / 4 ≈
        // 0.34.
        const auto n = (double) tracks.size();
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const auto& track = tracks[i];
            const auto number = juce::String (track.number);
            const auto wav = audio.getChildFile ("Track" + twoDigits (track.number) + ".wav");

            ripTrack (*device, track, wav, &cancelRequested, [&] (double fraction)
            {
                setProgress ((double (i) + fraction * 0.7) / n, translate ("CDを読み込み中 · ") + track.name);
            });
            step ("ripped " + number);

            // The file the row records: the WAV, or the MP3 once encoded.
            auto file = wav;
            if (options.mp3)
            {
                setProgress ((double (i) + 0.7) / n, translate ("MP3へ変換中 · ") + track.name);
                file = wav.withFileExtension ("mp3");
                const auto encoded = encodeMp3 (wav, file, options.mp3SampleRate, options.mp3BitrateKbps, &cancelRequested);
                if (! encoded.ok)
                    throw std::runtime_error (encoded.message.toStdString());
                step ("encoded " + number);
            }

            // A cancel that the rip or encode did not turn into an exception still stops here,
            // before verification.
            if (cancelRequested)
                fail (cancelledText);

            setProgress ((double (i) + 0.9) / n, translate ("保存音源を確認中 · ") + track.name);
            const auto signature = readFileSignature (file);
            // Reloads the written file and compares its duration with the track length at 75
            // sectors a second. A track of 22500 sectors must load as 300 s, within 0.15 s. The
            // negated comparison also fails a NaN duration.
            const auto media = loadMedia ({ "cd-verify", file, {}, signature, 44100.0 }, &cancelRequested);
            if (media->pcm == nullptr || media->failed()
                || ! (std::abs (media->duration - track.sectorCount / 75.0) < 0.15))
                fail ("取込音源の長さ・再読込を確認できません");

            // The record written below promises these bytes, so they reach the disk first.
            if (platform::syncExistingFile (file.getFullPathName().toStdString()).failed())
                fail ("CD音源の保存が完了しませんでした");
            step ("verified " + number);

            if (options.mp3)
            {
                // Deleted only after the MP3 is verified and synced; if this fails, the catch
                // clears the WAV along with staging.
                if (! wav.deleteFile())
                    fail ("取込用の一時WAVを片付けられません");
                step ("wav removed " + number);
            }

            Row row;
            row.id = newCatalogId();
            row.title = track.name.toStdString();
            // Points into the final folder, not staging. The path only becomes real after the
            // rename below, and it is the shape liesBelow checks on resume.
            row.source = finalFolder.getChildFile ("audio").getChildFile (file.getFileName()).getFullPathName().toStdString();
            // A negative size is stored as 0 instead of wrapping in the unsigned field.
            row.bytes = (std::uint64_t) std::max<std::int64_t> (signature.size, 0);
            row.modified = signature.modified.toMilliseconds();
            row.duration = media->duration;
            playlist.rows.push_back (std::move (row));
        }

        // Second disc check, after every track, before the record promises the files.
        if (! discNow())
            fail ("取込中に音楽CDが変わりました");

        // A record that the resume would refuse for its size is not written at all.
        if (platform::syncFolder (audio.getFullPathName().toStdString()).failed()
            || ! writeFileAtomically (staging.getChildFile (recordName), recordText (playlist), false, maxRecordBytes).ok)
            fail ("CD取込の復旧記録を保存できません");
        step ("record");

        // Never onto an existing folder: the rename itself refuses one that appeared after the check.
        if (platform::createFolderChain (finalFolder.getParentDirectory().getFullPathName().toStdString()).failed()
            || entryKind (finalFolder) != platform::EntryKind::absent
            || platform::moveWithoutReplacing (staging.getFullPathName().toStdString(),
                                               finalFolder.getFullPathName().toStdString()).failed())
            fail ("CD取込音源の保存を確定できません");
        // From here the playlist exists on disk with its record, even if the process dies before
        // it is queued.
        step ("moved");

        {
            // Queuing the playlist, clearing busy and setting committed happen in one locked step,
            // so a caller sees the importer idle only with the playlist already queued.
            std::lock_guard<std::mutex> lock (mutex);
            finished.push_back (std::move (playlist));
            progress = 1.0;
            status = translate ("CD取込が完了しました");
            busy = false;
            committed = true;
        }
        step ("committed");
    }
    catch (const std::exception& failure)
    {
        // After the rename nothing is undone: the folder and its record are already in playlists,
        // and the playlist is queued.
        if (committed)
            return;
        // A requested cancel wins over the exception's own text, since a cancelled call may throw
        // with a different message.
        const auto text = cancelRequested ? translate (cancelledText) : translateMessage (juce::String::fromUTF8 (failure.what()));

        // Only the staging folder this import made: exactly "imports"/<id>, a real folder. It goes
        // before the failure is published, so that an importer that is no longer busy left nothing.
        if (staging.getParentDirectory() == imports && staging.getFileName() == juce::String (id)
            && entryKind (staging) == platform::EntryKind::directory)
            removeTree (staging);

        // Published only after the cleanup above, so a caller that sees busy false finds no
        // staging folder left by this import.
        std::lock_guard<std::mutex> lock (mutex);
        error = text;
        status.clear();
        busy = false;
    }
}

void AudioCdImport::resumeRecords()
{
    // A playlist folder still holding a record is offered again through takeImported, at each
    // worker start, until clearRecovery removes that record.
    auto folders = dataRoot.getChildFile ("playlists").findChildFiles (juce::File::findDirectories, false);
    // Sorted, so recovered playlists queue in folder-name order.
    std::sort (folders.begin(), folders.end());

    for (const auto& folder : folders)
    {
        const auto record = folder.getChildFile (recordName);
        if (! record.existsAsFile())
            continue;

        juce::var json;
        CatalogState state;
        // A record over maxRecordBytes, or one that is not valid catalog JSON, is skipped and left
        // on disk.
        if (! readJsonFile (record, json, maxRecordBytes).ok || ! readCatalogJson (json, state).ok)
            continue;

        const auto& playlists = state.document.playlists;
        // Only a record naming its own folder is taken; a record copied into another folder is
        // ignored.
        if (playlists.size() != 1 || juce::String::fromUTF8 (playlists.front().id.c_str()) != folder.getFileName())
            continue;

        const auto audio = folder.getChildFile ("audio");
        const auto& rows = playlists.front().rows;
        // Every row must point into this folder's audio; a single row outside it skips the whole
        // record.
        if (! std::all_of (rows.begin(), rows.end(), [&] (const Row& row) { return liesBelow (row.source, audio); }))
            continue;

        std::lock_guard<std::mutex> lock (mutex);
        // Locked because takeImported and snapshot can run on other threads once the constructor
        // has returned.
        finished.push_back (playlists.front());
    }
}

void AudioCdImport::removeStaleStaging()
{
    // Nothing imports while the worker starts, so every staging folder there is a crash's leftover.
    const auto imports = dataRoot.getChildFile ("imports");
    // A missing imports folder, or a file in its place, leaves nothing to clear.
    if (entryKind (imports) != platform::EntryKind::directory)
        return;

    // Listed without following links, and each entry is checked again as a real directory with a
    // staging-shaped name directly under imports before it is removed.
    for (const auto& entry : imports.findChildFiles (juce::File::findDirectories, false, "*",
                                                     juce::File::FollowSymlinks::no))
        if (entry.getParentDirectory() == imports && isStagingName (entry.getFileName())
            && entryKind (entry) == platform::EntryKind::directory)
            removeTree (entry);
}
} // namespace vantrel
