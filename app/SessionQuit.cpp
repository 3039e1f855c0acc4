// The quit: whether it needs the operator's confirmation, and the steps it waits for before the
// program may end (the CD import, the pool's jobs, the rack's and the catalog's saves).
#include "app/SessionCoordinator.h"

#include "platform/ThreadContract.h"
#include "session/UiText.h"

namespace vantrel
{
bool SessionCoordinator::needsQuitConfirmation() const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    return liveLock.isOn() || playback.trackSounding() || playback.padsSounding() || cdImportState (*this).busy;
}

bool SessionCoordinator::prepareQuit()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // What sounds plays on while the quit waits and saves: the output closes only once
    // everything is kept, so a quit that cannot keep everything leaves the show as it was.
    if (! quit.isQuitting())
    {
        commitEqEdit();
        if (auto* importer = cdImports.importer())
            importer->cancel();
        // A save of an older state makes way for the newest one: the quit waits for one save.
        saves.setPreferNewest (true);
        quit.begin();
    }

    // A cancelled import removes its staging folder; one that had already moved its folder in
    // is offered again at the next start by its recovery record.
    if (cdImportState (*this).busy)
    {
        setProgress (translate ("CD取込の停止・保全を待っています"));
        return false;
    }

    if (pool.getNumJobs() > 0)
    {
        setProgress (translate ("PADコピーと保存の完了を待っています"));
        return false;
    }

    finishPadCopies();
    finishLibraryCopies();

    // A quit that cannot keep everything is abandoned: the show goes on untouched, and the
    // status line says why until something else is to be said.
    const auto abandon = [this] (const juce::String& message)
    {
        saves.setPreferNewest (false);
        setAlert (message + translate (" · 終了を中止しました"));
        quit.abandon (alert);
        return false;
    };
    // Everything else is kept: an output kept while its choice could not be written has its last
    // chance now; then the output closes.
    const auto end = [this, &abandon]
    {
        if (outputChoice.hasUnsavedChoice() && ! outputChoice.saveKept())
            return abandon (translate ("出力設定を保存できません: ") + outputChoice.unsavedReason());
        if (audioEnabled)
            audio.closeDevice();
        playback.holdForLostOutput();
        return true;
    };

    if (! audio.rack().status().configCorrupt)
    {
        const auto saved = audio.rack().saveAndWait();
        if (! saved.ok)
            return abandon (saved.message);
    }

    if (store.recoveryRequired.load())
        return end();

    // The state handed over last is being saved or is on disk already: it is not saved a second
    // time. Anything changed since, or a save of it that failed, is saved now.
    state.document = documentToSave();
    if (! saves.holdsOnDisk (state))
        submitState();
    if (saves.waitIdle())
    {
        // The rows of every merged copy are on disk now: their journals can go.
        finishLibraryCopies();
        return end();
    }
    return abandon (saves.lastResult().message);
}
} // namespace vantrel
