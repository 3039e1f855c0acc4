/*
 * Checks that the session coordinator's catalog and mix edits either apply or refuse while leaving
 * the document, the undo stack, the save ticket and the status unchanged, unless a refusal text is
 * expected. Each case builds a fresh Catalog, optionally with LIVE LOCK on, recovery pending or
 * P's first row sounding, and then runs a single operation. Further tests cover where a new
 * playlist opens, how removing a folder moves its children, when undo and redo register media
 * again, that a refused live drag puts the adapter's mix back, and how out-of-range gains are
 * stored.
 */
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using vantrel::EqSettings;
using vantrel::LockScope;
using vantrel::Playlist;
using vantrel::SessionCoordinator;
using vantrel::testing::ja;
using namespace vantrel::test;

// The refusal texts are compared through ja with the status the coordinator sets, so they must
// match its Japanese exactly.
const char* const editRefusal = "LIVE LOCK中、または再生中のため編集できません";
const char* const switchRefusal = "再生中・一時停止中はプレイリストを切り替えられません";
// The same text is a key of uiTextExtraPairs, in the coordinator's group.
const char* const loopRefusal = "フォルダーを自分の中へは移動できません";

// What the Catalog sets up once its folders and playlists exist: nothing more, LIVE LOCK on,
// recovery pending, or P's first row sounding.
enum class Setting { none, lockedEditing, recoveryPending, sounding };

/** Folders F and G (inside F); playlist P (open, two rows) and Q (one row, in F). */
struct Catalog
{
    // The rig is declared first so that it is built before session, which comes from rig.make(),
    // and destroyed after it.
    SessionRig rig;
    std::unique_ptr<SessionCoordinator> session = rig.make();
    // Written before p and q, whose initializers use it: members are initialized in declaration
    // order.
    juce::File tone = writeTone (rig.media(), "a.wav", 1.0, 0.25f);
    Playlist p = playlistOf ("P", { tone, tone }), q = playlistOf ("Q", { tone });
    // Fresh ids each time, so that no two Catalogs share a folder id.
    std::string f = vantrel::newCatalogId(), g = vantrel::newCatalogId();

    explicit Catalog (Setting setting)
    {
        // The folders and Q go in as one committed edit on a copy of the current document.
        auto document = session->undoHistory().current();
        document.folders = { { f, "F", "" }, { g, "G", f } };
        // Set before q is copied into the document, so the stored Q lies in F.
        q.folderId = f;
        document.playlists = { q };
        EXPECT_TRUE (session->commitEdit (document));
        // Adds P and opens it: later cases read P as the current playlist, with its first row
        // cued.
        EXPECT_TRUE (addAndOpen (*session, p));
        // The durations the loader measures are recorded (and saved) by a later tick, which every
        // operation runs first: all are in before a case looks, so only its operation could change
        // the document.
        EXPECT_TRUE (tickUntil (*session, [this] {
            // True once every row of P in the current document has a positive duration.
            for (const auto& playlist : session->undoHistory().current().playlists)
                if (playlist.id == p.id)
                    return std::all_of (playlist.rows.begin(), playlist.rows.end(), [] (const auto& row) { return row.duration > 0.0; });
            return false;
        }));
        if (setting == Setting::sounding)
        {
            // Waits until P's first row is prepared, so that go() is accepted and that row sounds.
            EXPECT_TRUE (tickUntilPrepared (*session, p.rows[0].id));
            EXPECT_EQ (session->go().outcome, orvane::audio::SinkAnswer::accepted);
        }
        if (setting == Setting::lockedEditing)
            session->toggleLiveLock();   // the default scope holds playlist editing
        if (setting == Setting::recoveryPending)
            SessionCoordinatorTestAccess::setRecoveryRequired (*session, true);
        // Set last, so that a case can tell whether its own operation changed the status.
        session->setStatus ("before");
    }
};

// One refusal: the setting it needs and the operation, which returns false whenever the
// expectation holds.
struct Refusal
{
    const char* name;
    Setting setting;
    std::function<bool (Catalog&)> run;
    const char* said;   // the status a refusal shows; null: the status stays as it was
};

// Every case must return false and leave document, undo depth and save ticket as they were; the
// status must show the refusal text given, or still read "before".
TEST (CatalogEdits, EveryOperationRefusesWhatItCannotApplyAndChangesNothing)
{
    // Short names so that the case table stays readable.
    const auto none = Setting::none, locked = Setting::lockedEditing, recovery = Setting::recoveryPending,
               sounding = Setting::sounding;
    // Under LIVE LOCK, adding a playlist is refused without a status text, while adding a folder
    // shows the edit refusal.
    const std::vector<Refusal> cases {
        { "folder without a name", none, [] (Catalog& c) { return c.session->addTreeFolder ("", ""); }, nullptr },
        { "playlist without a name", none, [] (Catalog& c) { return c.session->addPlaylist ("", ""); }, nullptr },
        { "unknown playlist removed", none, [] (Catalog& c) { return c.session->removePlaylist ("nope"); }, nullptr },
        { "unknown row removed", none, [] (Catalog& c) { return c.session->removeRow ("nope"); }, nullptr },
        { "row of a closed playlist removed", none, [] (Catalog& c) { return c.session->removeRow (c.q.rows[0].id); }, nullptr },
        { "memo of an unknown playlist", none, [] (Catalog& c) { return c.session->setPlaylistMemo ("nope", "m"); }, nullptr },
        { "text of an unknown row", none, [] (Catalog& c) { return c.session->setRowText ("nope", "t", "n"); }, nullptr },
        { "unknown folder moved", none, [] (Catalog& c) { return c.session->moveTreeEntry ("nope", true, ""); }, nullptr },
        { "unknown playlist moved", none, [] (Catalog& c) { return c.session->moveTreeEntry ("nope", false, c.f); }, nullptr },
        { "playlist into an unknown folder", none, [] (Catalog& c) { return c.session->moveTreeEntry (c.p.id, false, "nope"); }, nullptr },
        { "folder into itself", none, [] (Catalog& c) { return c.session->moveTreeEntry (c.f, true, c.f); }, loopRefusal },
        { "folder into its sub-folder", none, [] (Catalog& c) { return c.session->moveTreeEntry (c.f, true, c.g); }, loopRefusal },
        { "playlist from -1", none, [] (Catalog& c) { return c.session->movePlaylist (-1, 0); }, nullptr },
        { "playlist to 2 of 2", none, [] (Catalog& c) { return c.session->movePlaylist (0, 2); }, nullptr },
        { "row to 2 of 2", none, [] (Catalog& c) { return c.session->moveRow (0, 2); }, nullptr },
        { "row from -1", none, [] (Catalog& c) { return c.session->moveRow (-1, 1); }, nullptr },
        { "folder renamed empty", none, [] (Catalog& c) { return c.session->renameTreeFolder (c.f, ""); }, nullptr },
        { "unknown folder renamed", none, [] (Catalog& c) { return c.session->renameTreeFolder ("nope", "X"); }, nullptr },
        { "playlist renamed empty", none, [] (Catalog& c) { return c.session->renamePlaylist (c.p.id, ""); }, nullptr },
        { "unknown playlist renamed", none, [] (Catalog& c) { return c.session->renamePlaylist ("nope", "X"); }, nullptr },
        { "unknown folder removed", none, [] (Catalog& c) { return c.session->removeTreeFolder ("nope"); }, nullptr },
        { "unknown row relinked", none, [] (Catalog& c) { return c.session->relinkRow ("nope", c.tone); }, nullptr },
        { "relinked to no file", none, [] (Catalog& c) {
              // A path in the media folder that nothing has written.
              return c.session->relinkRow (c.p.rows[0].id, c.rig.media().getChildFile ("missing.wav"));
          }, nullptr },
        { "unknown playlist opened", none, [] (Catalog& c) { return c.session->openPlaylist ("nope"); }, nullptr },
        { "locked: playlist added", locked, [] (Catalog& c) { return c.session->addPlaylist ("New", ""); }, nullptr },
        { "locked: folder added", locked, [] (Catalog& c) { return c.session->addTreeFolder ("New", ""); }, editRefusal },
        { "locked: row moved", locked, [] (Catalog& c) { return c.session->moveRow (0, 1); }, editRefusal },
        { "locked: folder removed", locked, [] (Catalog& c) { return c.session->removeTreeFolder (c.g); }, editRefusal },
        { "locked: memo", locked, [] (Catalog& c) { return c.session->setPlaylistMemo (c.p.id, "m"); }, editRefusal },
        { "locked: playlist opened", locked, [] (Catalog& c) { return c.session->openPlaylist (c.q.id); }, switchRefusal },
        { "recovery: row text", recovery, [] (Catalog& c) { return c.session->setRowText (c.p.rows[0].id, "t", "n"); }, editRefusal },
        { "recovery: playlist moved", recovery, [] (Catalog& c) { return c.session->movePlaylist (0, 1); }, editRefusal },
        { "recovery: playlist opened", recovery, [] (Catalog& c) { return c.session->openPlaylist (c.q.id); }, switchRefusal },
        { "sounding: its row removed", sounding, [] (Catalog& c) { return c.session->removeRow (c.p.rows[0].id); }, editRefusal },
        // Asked before a removal: the same refusals, and nothing removed when it would go.
        { "removal of an unknown row asked", none, [] (Catalog& c) { return c.session->canRemoveRow ("nope"); }, nullptr },
        { "locked: row removal asked", locked, [] (Catalog& c) { return c.session->canRemoveRow (c.p.rows[1].id); }, editRefusal },
        { "recovery: row removal asked", recovery, [] (Catalog& c) { return c.session->canRemoveRow (c.p.rows[1].id); }, editRefusal },
        { "sounding: its row's removal asked", sounding, [] (Catalog& c) { return c.session->canRemoveRow (c.p.rows[0].id); },
          editRefusal },
        { "sounding: another row's removal asked", sounding, [] (Catalog& c) {
              // Negated so that the shared EXPECT_FALSE also covers an allowed removal, whose
              // answer is true and which leaves the status at "before".
              return ! c.session->canRemoveRow (c.p.rows[1].id);   // allowed: true, and no status
          }, nullptr },
        { "sounding: its playlist removed", sounding, [] (Catalog& c) { return c.session->removePlaylist (c.p.id); }, editRefusal },
        { "sounding: its row relinked", sounding, [] (Catalog& c) {
              // A real second tone is written, so the file exists and only the sounding row is
              // left to refuse the relink.
              return c.session->relinkRow (c.p.rows[0].id, writeTone (c.rig.media(), "b.wav", 0.5, 0.1f));
          }, editRefusal },
        { "sounding: another playlist opened", sounding, [] (Catalog& c) { return c.session->openPlaylist (c.q.id); }, switchRefusal },
    };
    // A new Catalog per case keeps one case's lock, recovery or playback from reaching the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Catalog catalog (c.setting);
        auto& session = *catalog.session;
        // A copy taken before the operation, compared whole afterwards.
        const auto document = session.undoHistory().current();
        const auto steps = session.undoHistory().undoStack().size();
        // An unchanged ticket shows that no save was asked for.
        const auto ticket = session.lastSaveTicket();

        EXPECT_FALSE (c.run (catalog));
        // A null text means the status must still read "before".
        EXPECT_EQ (session.lastStatus(), c.said != nullptr ? ja (c.said) : juce::String ("before"));
        EXPECT_TRUE (session.undoHistory().current() == document);
        EXPECT_EQ (session.undoHistory().undoStack().size(), steps);
        EXPECT_EQ (session.lastSaveTicket(), ticket);
    }
}

// A playlist added while a track sounds is stored, but P stays open; with nothing sounding, the
// new playlist is opened.
TEST (CatalogEdits, ANewPlaylistIsOpenedOnlyWhenNoTrackSounds)
{
    for (const auto setting : { Setting::none, Setting::sounding })
    {
        Catalog catalog (setting);
        auto& session = *catalog.session;
        ASSERT_TRUE (session.addPlaylist ("New", catalog.f));
        const auto& added = session.undoHistory().current().playlists.back();
        EXPECT_EQ (added.folderId, catalog.f);
        // With nothing sounding the new playlist is current; while P's row sounds, P stays
        // current.
        EXPECT_EQ (session.undoHistory().current().current, setting == Setting::none ? added.id : catalog.p.id);
        EXPECT_EQ (session.lastStatus(), ja ("変更しました"));
    }
}

// F holds G, Q and the added R; removing F must leave G, Q and R at the top level.
TEST (CatalogEdits, RemovingATopLevelFolderPutsItsChildrenAtTheTop)
{
    Catalog catalog (Setting::none);
    auto& session = *catalog.session;
    ASSERT_TRUE (session.addPlaylist ("R", catalog.f));
    ASSERT_TRUE (session.removeTreeFolder (catalog.f));
    const auto& document = session.undoHistory().current();
    // Only G is left, now without a parent.
    ASSERT_EQ (document.folders.size(), 1u);
    EXPECT_EQ (document.folders[0].parentId, "");
    for (const auto& playlist : document.playlists)
        EXPECT_EQ (playlist.folderId, "") << playlist.name;
    // P, Q and R: no playlist is removed along with the folder.
    EXPECT_EQ (document.playlists.size(), 3u);
}

// One edit, and whether undoing or redoing it must register media with the audio adapter again.
struct UndoCase
{
    const char* name;
    std::function<void (Catalog&)> edit;
    bool registersMedia;
};

// Gain and EQ changes are undone and redone without registering media; removing a row registers
// media on each step.
TEST (CatalogEdits, UndoAndRedoRegisterMediaOnlyWhenMoreThanGainsAndEqsChanged)
{
    // Differs from the default EQ in band 1, so committing it is a real change.
    EqSettings boosted;
    boosted.enabled = true;
    boosted.bands[1].gainDb = 3.0;
    const std::vector<UndoCase> cases {
        { "row gain typed", [] (Catalog& c) { ASSERT_TRUE (c.session->commitRowGain (c.p.rows[0].id, -6.0f)); }, false },
        { "row EQ dragged", [&] (Catalog& c) {
              c.session->beginEqEdit();
              c.session->setLiveEq (c.p.rows[0].id, boosted);
              ASSERT_TRUE (c.session->commitEqEdit());
          }, false },
        { "row removed", [] (Catalog& c) { ASSERT_TRUE (c.session->removeRow (c.p.rows[0].id)); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Catalog catalog (Setting::none);
        auto& session = *catalog.session;
        const auto& row = catalog.p.rows[0].id;
        // The cue starts on P's first row, so any move of the cue comes from the undo or redo.
        ASSERT_EQ (session.cueState().ready, row);
        ASSERT_NO_FATAL_FAILURE (c.edit (catalog));
        const auto edited = session.undoHistory().current();

        // Undo first, then redo, each on the state the previous step left.
        for (const bool redo : { false, true })
        {
            const auto registrations = session.audioAdapter().mediaRegistrations();
            ASSERT_TRUE (session.undoRedo (redo));
            // Registrations grow only in the row-removal case.
            EXPECT_EQ (session.audioAdapter().mediaRegistrations() > registrations, c.registersMedia) << redo;
            // Redoing the removal takes the first row away, so the cue moves to the second;
            // otherwise it stays on the first row.
            EXPECT_EQ (session.cueState().ready, redo && c.registersMedia ? catalog.p.rows[1].id : row) << redo;
            // Null after redoing the removal; the adapter must still hold a mix for that row, but
            // there is no stored value to compare it with.
            const auto* stored = vantrel::findRowById (session.undoHistory().current(), row);
            const auto held = session.audioAdapter().heldMix (row);
            ASSERT_TRUE (held.has_value());
            if (stored != nullptr)
            {
                EXPECT_EQ (held->gainDb, stored->gainDb) << redo;
                EXPECT_TRUE (held->eq == stored->eq) << redo;
            }
        }
        // After undo and redo the document equals the edited one again.
        EXPECT_TRUE (session.undoHistory().current() == edited);
    }
}

enum class Cause { trackLockSwitchedOn, recoveryPending };

struct RefusedDrag
{
    const char* name;
    Cause cause;
    Setting setting;
    // Makes one live change to the given row's gain or EQ.
    std::function<void (SessionCoordinator&, const std::string& row)> live;
};

// A drag that becomes refused before its commit, because the track lock is switched on or recovery
// is pending, leaves no undo step and returns the adapter to the stored gain and EQ.
TEST (MixEdits, ARefusedDragPutsTheAdapterBackToTheStoredValues)
{
    EqSettings boosted;
    boosted.enabled = true;
    boosted.bands[2].gainDb = 6.0;
    const auto gain = [] (SessionCoordinator& s, const std::string& row) { s.setLiveRowGain (row, -20.0f); };
    const auto eq = [&] (SessionCoordinator& s, const std::string& row) { s.setLiveEq (row, boosted); };
    const std::vector<RefusedDrag> cases {
        { "gain, lock switched on", Cause::trackLockSwitchedOn, Setting::none, gain },
        { "EQ, lock switched on", Cause::trackLockSwitchedOn, Setting::none, eq },
        { "gain of the sounding row, lock switched on", Cause::trackLockSwitchedOn, Setting::sounding, gain },
        { "EQ of the sounding row, recovery pending", Cause::recoveryPending, Setting::sounding, eq },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Catalog catalog (c.setting);
        auto& session = *catalog.session;
        const auto& row = catalog.p.rows[0].id;
        // LIVE LOCK is switched on with its track gain/EQ scope off, so the drag can start while
        // the lock is on.
        SessionCoordinatorTestAccess::preferences (session).locks[(size_t) LockScope::trackGainEq] = false;
        session.toggleLiveLock();
        ASSERT_FALSE (session.isLocked (LockScope::trackGainEq));
        const auto steps = session.undoHistory().undoStack().size();
        // The stored row before the drag, compared whole after the refused commit.
        const auto before = *vantrel::findRowById (session.undoHistory().current(), row);

        session.beginEqEdit();
        c.live (session, row);
        const auto live = *session.audioAdapter().heldMix (row);
        // The live change must reach the adapter; otherwise a restored mix would prove nothing.
        ASSERT_FALSE (live.gainDb == before.gainDb && live.eq == before.eq);
        // The cause arrives between the live change and the commit, as it would part way through a
        // drag.
        if (c.cause == Cause::trackLockSwitchedOn)
            SessionCoordinatorTestAccess::preferences (session).locks[(size_t) LockScope::trackGainEq] = true;
        else
            SessionCoordinatorTestAccess::setRecoveryRequired (session, true);

        EXPECT_FALSE (session.commitEqEdit());
        EXPECT_FALSE (session.isEqEditPending());
        EXPECT_EQ (session.undoHistory().undoStack().size(), steps);
        const auto& stored = *vantrel::findRowById (session.undoHistory().current(), row);
        EXPECT_TRUE (stored == before);
        EXPECT_EQ (session.audioAdapter().heldMix (row)->gainDb, before.gainDb);
        EXPECT_TRUE (session.audioAdapter().heldMix (row)->eq == before.eq);
    }
}

// Live and committed gains are stored within -60..12 dB, and NaN or infinite values are stored as
// 0.
TEST (MixEdits, GainsOutsideTheRangeAreStoredClampedAndNonNumbersAsZero)
{
    // For example, 20 is stored as 12, -100 as -60, -7.5 unchanged, and NaN and both infinities as
    // 0.
    const struct { float given, stored; } cases[] {
        { std::nanf (""), 0.0f }, { HUGE_VALF, 0.0f }, { -HUGE_VALF, 0.0f }, { 20.0f, 12.0f }, { -100.0f, -60.0f }, { -7.5f, -7.5f },
    };
    for (const auto& c : cases)
    {
        Catalog catalog (Setting::none);
        auto& session = *catalog.session;
        const auto& row = catalog.p.rows[0].id;
        // Starting both gains from -1 makes a stored 0 differ from the earlier value, so the
        // commit is seen to write it.
        ASSERT_TRUE (session.commitRowGain (row, -1.0f) && session.commitPlaylistGain (catalog.p.id, -1.0f));
        session.beginEqEdit();
        session.setLiveRowGain (row, c.given);
        session.setLivePlaylistGain (catalog.p.id, c.given);
        ASSERT_TRUE (session.commitEqEdit());
        EXPECT_EQ (vantrel::findRowById (session.undoHistory().current(), row)->gainDb, c.stored) << c.given;
        EXPECT_EQ (session.audioAdapter().heldMix (row)->gainDb, c.stored) << c.given;
        // P was added after Q, so it is the document's last playlist and Q its first.
        EXPECT_EQ (session.undoHistory().current().playlists.back().gainDb, c.stored) << c.given;
        // The direct commit path is held to the same range as the live one.
        ASSERT_TRUE (session.commitPlaylistGain (catalog.q.id, c.given));
        EXPECT_EQ (session.undoHistory().current().playlists.front().gainDb, c.stored) << c.given;
    }
}
} // namespace
