/*
 * Catalog edits made on the message thread. Each edit copies history.current(), changes the copy
 * and passes it to commitEdit. commitEdit accepts an unchanged candidate without doing anything,
 * and otherwise lets the history accept or refuse it under editGuard(). When the history accepts,
 * applyEdit runs the follow-ups: dropping stale cue ids, registering media, updating readiness,
 * preloading and persisting. undoRedo and reloadState run the same follow-ups after they move the
 * history or replace the state. Library renames that go with removing rows happen only after the
 * commit is accepted.
 */
#include "app/SessionCoordinator.h"
#include "platform/ThreadContract.h"

#include "session/CatalogValidation.h"
#include "session/UiText.h"

#include <algorithm>

namespace vantrel
{
namespace
{
// Returns a pointer into document.folders, so any push_back or erase on folders invalidates it. It
// returns nullptr when no folder has the id, and the first match when ids repeat.
Folder* findFolder (CatalogDocument& document, const std::string& id)
{
    const auto found = std::find_if (document.folders.begin(), document.folders.end(),
                                     [&] (const Folder& f) { return f.id == id; });
    return found != document.folders.end() ? &*found : nullptr;
}

/** Every gain at 0 dB and every EQ at its default: what is left is the structure of the catalog. */
CatalogDocument withoutMixValues (CatalogDocument document)
{
    // Gains and EQs are cleared on both levels, so two documents that differ only in mix values
    // compare equal after this.
    for (auto& playlist : document.playlists)
    {
        playlist.gainDb = 0.0f;
        playlist.eq = EqSettings();
        for (auto& row : playlist.rows)
        {
            row.gainDb = 0.0f;
            row.eq = EqSettings();
        }
    }
    // The master EQ is reset too, so an undo step that changes only the master EQ still counts as
    // a mix-only change.
    document.masterEq = EqSettings();
    return document;
}

// The const twin that folderLiesWithin uses to walk the parent chain.
const Folder* findFolder (const CatalogDocument& document, const std::string& id)
{
    const auto found = std::find_if (document.folders.begin(), document.folders.end(),
                                     [&] (const Folder& f) { return f.id == id; });
    return found != document.folders.end() ? &*found : nullptr;
}

/** True when the folder `inside` is the folder `id` or lies anywhere below it. */
bool folderLiesWithin (const CatalogDocument& document, const std::string& inside, const std::string& id)
{
    // A chain longer than the folder list is damaged: the walk ends there instead of looping.
    auto at = inside;
    // An empty id means the walk reached the root. With two folders that name each other as
    // parent, the bound allows at most three steps and then returns false.
    for (size_t depth = 0; ! at.empty() && depth <= document.folders.size(); ++depth)
    {
        if (at == id)
            return true;
        const auto* folder = findFolder (document, at);
        // A parentId that names no folder ends the chain as not within.
        if (folder == nullptr)
            return false;
        at = folder->parentId;
    }
    return false;
}

/** What every refused edit of the catalog says, whatever refused it. */
const char* const editRefusal = "LIVE LOCK中、または再生中のため編集できません";

// `to` is the item's final index. For example, [a,b,c] with from 0 and to 2 erases to [b,c] and
// then inserts at 2, giving [b,c,a]. Callers keep both indices in [0,count), which makes `to` at
// most the shortened size.
template <typename Item>
void moveWithin (std::vector<Item>& items, int from, int to)
{
    auto item = std::move (items[(size_t) from]);
    items.erase (items.begin() + from);
    items.insert (items.begin() + to, std::move (item));
}
} // namespace

// ---- the edit pipeline ------------------------------------------------------------------------------

bool SessionCoordinator::commitEdit (CatalogDocument candidate)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // An identical candidate reports success without a history entry, a status or a save.
    if (candidate == history.current())
        return true;
    if (! applyEdit (std::move (candidate)))
    {
        setStatus (translate (editRefusal));
        return false;
    }
    setStatus (translate ("変更しました"));
    return true;
}

bool SessionCoordinator::applyEdit (CatalogDocument candidate)
{
    // A refused commit leaves the history as it was, and none of the follow-ups run.
    if (! history.commit (std::move (candidate), editGuard()))
        return false;
    dropStaleCueIds();
    registerMedia (true);
    updateReady();
    preloadMedia();
    persist();
    return true;
}

void SessionCoordinator::persist()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // No state is submitted while the store still requires recovery.
    if (store.recoveryRequired.load())
        return;
    submitState();
}

bool SessionCoordinator::undoRedo (bool redo)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // An EQ drag in progress is committed first, so the history moves from a state that contains
    // it.
    if (mix.isDragging())
        commitEqEdit();
    // A copy of the document, because undo or redo replaces what history.current() holds.
    const auto before = history.current();
    const auto guard = editGuard();
    if (! (redo ? history.redo (guard) : history.undo (guard)))
    {
        setStatus (translate ("現在の状態では履歴を戻せません"));
        return false;
    }
    // Example: undoing a row gain change from -6 dB to 0 leaves the stripped documents equal, so
    // only applyEqs runs. A changed title or row order takes the full path instead.
    if (withoutMixValues (before) == withoutMixValues (history.current()))
    {
        applyEqs();
    }
    else
    {
        dropStaleCueIds();
        registerMedia (true);
        // On the structural path every row's stored gain is pushed to the audio side by row id.
        for (const auto& playlist : history.current().playlists)
            for (const auto& row : playlist.rows)
                audio.setMediaGain (row.id, row.gainDb);
        updateReady();
        preloadMedia();
    }
    persist();
    setStatus (redo ? translate ("Redo") : translate ("Undo"));
    return true;
}

bool SessionCoordinator::recoverStore()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // Refused without any status while a save is in progress.
    if (saves.isBusy())
        return false;
    // Read before recoverFromBackup runs, so the decision to resume held work reflects the
    // start-up condition.
    const bool held = store.recoveryRequired.load();   // the start held the copies and imports back
    CatalogState recovered;
    const auto result = store.recoverFromBackup (recovered);
    // On failure the alert shows the store's message and the current state stays untouched.
    if (! result.ok)
    {
        setAlert (result.message);
        return false;
    }
    // The start shows the last-good snapshot when it can read it; a recovery from an older
    // document (the snapshot unreadable) brings its show in now.
    if (recovered != state)
        reloadState (std::move (recovered));
    setStatus (translateMessage (result.message));
    // The data can be saved again: the copies and imports that waited for that go on now.
    if (held)
        takeUpUnsavedWork();
    return true;
}

void SessionCoordinator::reloadState (CatalogState recovered)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    state = std::move (recovered);
    // Resetting the history to the loaded document means no undo reaches back across the reload.
    history.reset (state.document);
    // The limiter and the pad mute are taken from the loaded state, not from the previous one.
    masterLevels.setLimiterEnabled (state.limiterEnabled);
    padBus.setMute (state.ui.padsFolded);
    dropStaleCueIds();
    registerMedia (true);
    updateReady();
    preloadMedia();
    // A new snapshot: the unreadable one went aside.
    persist();
}

// ---- structural edits -------------------------------------------------------------------------------

bool SessionCoordinator::addTreeFolder (const std::string& name, const std::string& parentId)
{
    // An empty name is refused silently, and no history entry is made.
    VANTREL_ASSERT_MESSAGE_THREAD;
    if (name.empty())
        return false;
    auto candidate = history.current();
    // The folder gets a fresh id, and its parentId goes into the candidate as given.
    candidate.folders.push_back ({ newCatalogId(), name, parentId });
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::addPlaylist (const std::string& name, const std::string& folderId)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // The playlist-editing lock refuses the edit with no status.
    if (name.empty() || isLocked (LockScope::playlistEditing))
        return false;
    auto candidate = history.current();
    Playlist playlist;
    playlist.id = newCatalogId();
    playlist.name = name;
    playlist.folderId = folderId;
    // The new playlist becomes the current one only when no track is sounding; otherwise the
    // current playlist stays as it was.
    if (! playback.trackSounding())
        candidate.current = playlist.id;
    candidate.playlists.push_back (std::move (playlist));
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::removePlaylist (const std::string& id)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    const auto found = std::find_if (candidate.playlists.begin(), candidate.playlists.end(),
                                     [&] (const Playlist& p) { return p.id == id; });
    if (found == candidate.playlists.end())
        return false;
    // The rows are copied before the erase invalidates `found`, because the library renames after
    // the commit still need them.
    const auto removedRows = found->rows;
    candidate.playlists.erase (found);
    if (candidate.current == id)
        candidate.current.clear();
    // A refused commit returns false before any rename, so the library names stay as they were.
    if (! commitEdit (std::move (candidate)))
        return false;
    // A managed file keeps the row's title as its name in the library.
    for (const auto& row : removedRows)
        library.rename (juce::File (juce::String::fromUTF8 (row.source.c_str())), juce::String::fromUTF8 (row.title.c_str()));
    return true;
}

// Shared by removeRow and canRemoveRow, so the check and the commit see the same candidate. It
// returns the changed document together with a copy of the removed row.
std::optional<std::pair<CatalogDocument, Row>> SessionCoordinator::withoutRow (const std::string& rowId) const
{
    auto candidate = history.current();
    auto* open = currentPlaylist (candidate);
    if (open == nullptr)
        return std::nullopt;
    // A row of another playlist is not removed here: no success, and its library name stays.
    const auto row = std::find_if (open->rows.begin(), open->rows.end(), [&] (const Row& r) { return r.id == rowId; });
    if (row == open->rows.end())
        return std::nullopt;
    auto removed = *row;
    // remove_if drops every row in the open playlist with that id, not only the first one found.
    open->rows.erase (std::remove_if (open->rows.begin(), open->rows.end(), [&] (const Row& r) { return r.id == rowId; }),
                      open->rows.end());
    return std::make_pair (std::move (candidate), std::move (removed));
}

bool SessionCoordinator::removeRow (const std::string& rowId)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto removal = withoutRow (rowId);
    if (! removal)
        return false;
    if (! commitEdit (std::move (removal->first)))
        return false;
    const auto& removed = removal->second;
    library.rename (juce::File (juce::String::fromUTF8 (removed.source.c_str())), juce::String::fromUTF8 (removed.title.c_str()));
    return true;
}

bool SessionCoordinator::canRemoveRow (const std::string& rowId)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    const auto removal = withoutRow (rowId);
    if (! removal)
        return false;
    // The check the history makes when removeRow commits the same candidate.
    if (! UndoHistory::validateDocument (history.current(), removal->first, editGuard()))
    {
        setStatus (translate (editRefusal));
        return false;
    }
    return true;
}

bool SessionCoordinator::setPlaylistMemo (const std::string& playlistId, const std::string& memo)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    // Setting the same memo makes commitEdit report success without a new history entry.
    auto* playlist = findPlaylistById (candidate, playlistId);
    if (playlist == nullptr)
        return false;
    playlist->memo = memo;
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::setRowText (const std::string& rowId, const std::string& title, const std::string& note)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    auto* row = findRowById (candidate, rowId);
    // An unknown row id returns false with no status.
    if (row == nullptr)
        return false;
    row->title = title;
    row->note = note;
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::moveTreeEntry (const std::string& id, bool isFolder, const std::string& folderId)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    // An empty folderId means the root; any other folderId must name an existing folder.
    if (! folderId.empty() && findFolder (candidate, folderId) == nullptr)
        return false;
    if (isFolder)
    {
        auto* folder = findFolder (candidate, id);
        if (folder == nullptr)
            return false;
        // Refused here with its own text: the history's check would blame LIVE LOCK or playback.
        if (folderLiesWithin (candidate, folderId, id))
        {
            setStatus (translate ("フォルダーを自分の中へは移動できません"));
            return false;
        }
        folder->parentId = folderId;
    }
    else
    {
        auto* playlist = findPlaylistById (candidate, id);
        if (playlist == nullptr)
            return false;
        playlist->folderId = folderId;
    }
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::movePlaylist (int from, int to)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    const auto count = (int) candidate.playlists.size();
    // Both indices must lie in [0,count), so an empty list refuses every move.
    if (from < 0 || to < 0 || from >= count || to >= count)
        return false;
    moveWithin (candidate.playlists, from, to);
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::moveRow (int from, int to)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    // Rows move only within the open playlist; with none open, nothing moves.
    auto* open = currentPlaylist (candidate);
    if (open == nullptr)
        return false;
    const auto count = (int) open->rows.size();
    if (from < 0 || to < 0 || from >= count || to >= count)
        return false;
    moveWithin (open->rows, from, to);
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::renameTreeFolder (const std::string& id, const std::string& name)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    auto* folder = findFolder (candidate, id);
    // An empty name or an unknown id is refused before anything changes.
    if (name.empty() || folder == nullptr)
        return false;
    folder->name = name;
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::renamePlaylist (const std::string& id, const std::string& name)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    auto* playlist = findPlaylistById (candidate, id);
    if (name.empty() || playlist == nullptr)
        return false;
    playlist->name = name;
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::removeTreeFolder (const std::string& folderId)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    const auto found = std::find_if (candidate.folders.begin(), candidate.folders.end(),
                                     [&] (const Folder& f) { return f.id == folderId; });
    if (found == candidate.folders.end())
        return false;
    // Its children move one level up; nothing else is deleted.
    const auto parent = found->parentId;
    // The parent id was copied first because the erase invalidates `found`.
    candidate.folders.erase (found);
    // Example: removing F, whose parent is P, moves child folder G and playlist L from F to P.
    // When F lies at the root, they go to the root.
    for (auto& folder : candidate.folders)
        if (folder.parentId == folderId)
            folder.parentId = parent;
    for (auto& playlist : candidate.playlists)
        if (playlist.folderId == folderId)
            playlist.folderId = parent;
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::relinkRow (const std::string& rowId, const juce::File& file)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto candidate = history.current();
    auto* row = findRowById (candidate, rowId);
    // The target must exist as a file; otherwise the row stays as it was.
    if (row == nullptr || ! file.existsAsFile())
        return false;
    const auto signature = readFileSignature (file);
    row->source = file.getFullPathName().toStdString();
    row->bytes = (std::uint64_t) signature.size;
    row->modified = signature.modified.toMilliseconds();
    // A duration of 0.0 marks the row as unmeasured, and openPlaylist requests preparation for
    // such rows.
    row->duration = 0.0;
    return commitEdit (std::move (candidate));
}

bool SessionCoordinator::openPlaylist (const std::string& id)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    // The lock, a required recovery and a sounding track all give the same refusal text.
    if (isLocked (LockScope::playlistEditing) || store.recoveryRequired.load() || playback.trackSounding())
    {
        setStatus (translate ("再生中・一時停止中はプレイリストを切り替えられません"));
        return false;
    }
    // An id the history does not accept returns false with no status.
    if (! history.setCurrentPlaylist (id))
        return false;

    playback.startPlaylist();

    // Every row is registered already; the newly open playlist's unmeasured rows are measured now.
    for (const auto& row : currentPlaylist (history.current())->rows)
        if (row.duration == 0.0)
            audio.requestPrepare (row.id, false);
    updateReady();
    preloadMedia();
    persist();
    setStatus (translate ("プレイリストを開きました"));
    return true;
}
} // namespace vantrel
