// The transport operations: READY, GO, PAUSE, the stops, the seek, the modes, keeping media
// prepared, and the read-only views of the lanes, the meters and the EQ window's target.
#include "app/SessionCoordinator.h"

#include "platform/ThreadContract.h"
#include "session/CatalogValidation.h"
#include "session/UiText.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vantrel
{
using orvane::audio::GoKind;
using orvane::audio::GoResult;
using orvane::audio::SinkAnswer;

namespace
{
// A null playlist holds nothing. Otherwise the row ids are compared exactly, so a row elsewhere in
// the document does not count.
bool holdsRow (const Playlist* playlist, const std::string& id)
{
    if (playlist == nullptr)
        return false;
    return std::any_of (playlist->rows.begin(), playlist->rows.end(), [&] (const Row& row) { return row.id == id; });
}

/** A frame position in seconds at the PCM's rate; 0 without PCM or a usable rate. */
double secondsAt (const LoadedMedia* media, std::int64_t frames)
{
    if (media == nullptr || media->pcm == nullptr)
        return 0.0;
    const auto rate = media->pcm->sampleRate;
    // A NaN, infinite, zero or negative rate would give a meaningless time, so the position falls
    // back to 0. For example, 96000 frames at 48000 gives 2.0 seconds.
    if (! std::isfinite (rate) || rate <= 0.0)
        return 0.0;
    return (double) frames / rate;
}
} // namespace

GoResult SessionCoordinator::go()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // The tick runs first, so ended tracks, a settled output and a READY that became prepared are
    // taken in before GO acts. startGo itself does no tick, which lets the tick call it when MAIN
    // ends.
    tick();
    return startGo();
}

GoResult SessionCoordinator::startGo()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    applyEqs();
    // READY is read before the transport's GO, because an accepted GO moves the cue and READY
    // changes afterwards.
    const auto readyId = playback.cue().ready;
    const auto result = playback.transport().go();
    // The preparing mark is cleared on every GO. It is set again only for a refused GO whose READY
    // media is neither prepared nor a failed load, so no "ready" notice is awaited for media that
    // will not load.
    playback.setReadyPreparingRow ({});

    if (readyId && result.outcome != SinkAnswer::accepted)
    {
        const auto media = audio.loadedMedia (*readyId);
        if (! audio.isPrepared (*readyId) && (media == nullptr || ! media->failed()))
            playback.setReadyPreparingRow (*readyId);   // the tick tells when it is ready
    }

    if (result.outcome == SinkAnswer::accepted)
    {
        // recordGo gets the READY held before the GO. updateReady then offers the next row from
        // it, and preloadMedia asks for that new READY.
        playback.recordGo (result, readyId);
        updateReady();
        preloadMedia();
        setStatus (translate ("GO"));
    }
    else if (! readyId)
        setStatus (translate ("READYなし"));
    else if (result.kind == GoKind::twoSounding)
        setStatus (translate ("2トラック再生中です。3本目は開始できません"));
    else
    {
        // The adapter's own error text wins. Only without one does the generic message say READY
        // was kept.
        const auto reason = audio.lastError();
        setAlert (reason.isNotEmpty() ? reason : translate ("音源を開始できません。READYを保持しました"));
    }
    return result;
}

void SessionCoordinator::togglePause()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    const auto answer = playback.transport().togglePause();
    // An answer other than accepted or refused leaves the status line as it was.
    if (answer == SinkAnswer::accepted)
        setStatus (playback.cue().paused ? translate ("一時停止しました") : translate ("再開しました"));
    else if (answer == SinkAnswer::refused)
        setAlert (translate ("出力先を確認してください"));
}

void SessionCoordinator::stop (bool main)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    // main chooses the voice: true stops MAIN, false the outgoing track.
    const auto answer = main ? playback.transport().stopMain() : playback.transport().stopOutgoing();
    if (answer == SinkAnswer::accepted)
        setStatus (translate ("STOP"));
    else if (answer == SinkAnswer::refused)
        setAlert (translate ("停止を確定できませんでした"));
}

void SessionCoordinator::seekMain (double seconds, bool fromWaveform)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    // LIVE LOCK bars only seeks that come from the waveform. Every other seek reaches the
    // transport.
    if (fromWaveform && isLocked (LockScope::waveformSeek))
    {
        setStatus (translate ("LIVE LOCK中は波形を直接移動できません"));
        return;
    }
    if (playback.transport().seekMain (seconds) == SinkAnswer::accepted)
        setStatus (translate ("MAINの再生位置を移動しました"));
}

void SessionCoordinator::updateReady()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto& cue = playback.cue();
    // A READY chosen by hand is never replaced by the automatic choice.
    if (cue.manualReady)
        return;
    const auto* playlist = currentPlaylist (history.current());
    if (playlist == nullptr || playlist->rows.empty())
    {
        cue.offerReady (std::nullopt);
        return;
    }
    // After a GO, the next READY follows the row last started and the repeat mode. Before any GO,
    // it is the first row.
    if (const auto& lastGoId = playback.lastGoRow())
        cue.offerReady (orvane::audio::chooseNextReadyIn (playlist->rows, [] (const Row& row) -> const std::string& { return row.id; },
                                                          lastGoId, cue.repeatMode));
    else
        cue.offerReady (playlist->rows.front().id);
}

bool SessionCoordinator::moveReady (int offset)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto& cue = playback.cue();
    std::string targetId;
    {
        const auto* playlist = currentPlaylist (history.current());
        if (playlist == nullptr || playlist->rows.empty())
            return false;
        const auto& rows = playlist->rows;
        const auto count = (std::int64_t) rows.size();
        std::int64_t anchorIndex = -1;
        // The loop does not stop at a match, so if an id repeats, its last index becomes the
        // anchor.
        if (cue.anchor)
            for (std::int64_t i = 0; i < count; ++i)
                if (rows[(size_t) i].id == *cue.anchor)
                    anchorIndex = i;
        std::int64_t target = 0;
        // The target is clamped to the playlist's ends. With 5 rows and the anchor at index 2,
        // offset +4 gives clamp(6, 0, 4) = 4, the last row, and offset -3 gives 0. Without an
        // anchor in the playlist, a non-negative offset picks the first row and a negative one the
        // last.
        if (anchorIndex >= 0)
            target = std::clamp<std::int64_t> (anchorIndex + offset, 0, count - 1);
        else
            target = offset >= 0 ? 0 : count - 1;
        targetId = rows[(size_t) target].id;
    }

    // The tick may change the playlist: the row must still be there.
    tick();
    if (! holdsRow (currentPlaylist (history.current()), targetId))
        return false;

    cue.selectReady (targetId);
    preloadMedia();
    setStatus (translate ("READYを選択しました"));
    return true;
}

bool SessionCoordinator::selectReady (const std::string& rowId)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    tick();
    if (! holdsRow (currentPlaylist (history.current()), rowId))
        return false;
    playback.cue().selectReady (rowId);
    preloadMedia();
    setStatus (translate ("READYを選択しました"));
    return true;
}

ReadyMark SessionCoordinator::readyMark() const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // The mark is a snapshot of the cue and the status line, the pair that restoreReady compares
    // against and restores.
    return { playback.cue(), status, alert, statusTime };
}

bool SessionCoordinator::restoreReady (const ReadyMark& before, const ReadyMark& after)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto& cue = playback.cue();
    // The rollback happens only while the cue is still exactly as it was after the change being
    // undone.
    if (cue != after.cue)
        return false;   // a GO, an end or a step came between: the READY now is the show's own
    // Only READY, its anchor and the manual flag go back. Slots, pause and the modes stay as they
    // are now.
    cue.ready = before.cue.ready;
    cue.anchor = before.cue.anchor;
    cue.manualReady = before.cue.manualReady;
    dropStaleCueIds();   // an edit between the two may have removed the row READY was on
    updateReady();
    preloadMedia();
    // The status line goes back only if nothing has written to it since the change. A newer
    // message stays.
    if (status == after.status && alert == after.alert && statusTime == after.statusTime)
    {
        status = before.status;
        alert = before.alert;
        statusTime = before.statusTime;
    }
    return true;
}

void SessionCoordinator::cycleRepeat()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto& cue = playback.cue();
    using orvane::audio::RepeatMode;
    // The cycle is off, then one, then all, then off again.
    cue.repeatMode = cue.repeatMode == RepeatMode::off ? RepeatMode::one
                   : cue.repeatMode == RepeatMode::one ? RepeatMode::all
                                                       : RepeatMode::off;
    updateReady();
    preloadMedia();
    setStatus (translate ("REPEATを変更しました"));
}

void SessionCoordinator::toggleAutoCue()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    playback.setAutoCue (! playback.isAutoCueOn());
    // The adapter gets the same flag, so both sides hold the toggled state.
    audio.setAutoCue (playback.isAutoCueOn());
    setStatus (translate (playback.isAutoCueOn() ? "AUTO CUE ON" : "AUTO CUE OFF"));
}

void SessionCoordinator::toggleAutoReady()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto& cue = playback.cue();
    cue.autoReady = ! cue.autoReady;
    updateReady();
    preloadMedia();
    setStatus (translate (cue.autoReady ? "AUTO READY ON" : "AUTO READY OFF"));
}

void SessionCoordinator::preloadMedia()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    // Runs on every tick: a media whose load failed is asked for again only when the operator
    // chooses it (or it is registered anew), never 30 times a second.
    const auto prepare = [this] (const std::string& key) {
        const auto media = audio.loadedMedia (key);
        if (media == nullptr || ! media->failed())
            audio.requestPrepare (key, true);
    };
    // The last urgent request is served first: READY goes ahead of the pads. What GO and the pad
    // keys start next stays prepared, however long the rows the voices hold.
    std::vector<std::string> next;
    const int bank = playback.pads().bank;
    // Only the current bank's pads are listed, from the last pad down to the first, with READY
    // appended last. With the last request served first, READY comes first, then pad 1, pad 2 and
    // onwards.
    for (int pad = numPadsPerBank; pad >= 1; --pad)
    {
        const auto index = padIndex (bank, pad);
        // Pad slots without an asset are left out of both the prepare requests and the start list.
        if (index && ! state.pads[(size_t) *index].asset.empty())
            next.push_back (padMediaKey (bank, pad));
    }
    if (playback.cue().ready)
        next.push_back (*playback.cue().ready);
    for (const auto& key : next)
        prepare (key);
    audio.holdForStart (std::move (next));
}

void SessionCoordinator::dropStaleCueIds()
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    playback.dropRowsNotIn (currentPlaylist (history.current()));
}

WaveLaneInfo SessionCoordinator::laneInfo (int lane)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    auto& cue = playback.cue();
    WaveLaneInfo info;
    // Lane 2 is READY, lane 0 the outgoing track and lane 1 MAIN. Any other lane number returns
    // the empty info.
    if (lane == 2)
    {
        if (! cue.ready)
            return info;
        info.rowId = *cue.ready;
        info.media = audio.loadedMedia (info.rowId);
        info.cued = true;
        info.preparing = ! audio.isPrepared (info.rowId);
        // With AUTO CUE off, the READY lane's position is left as the default.
        if (playback.isAutoCueOn() && info.media != nullptr && info.media->pcm != nullptr)
            info.position = secondsAt (info.media.get(), info.media->pcm->cueFrame);
    }
    else if (lane == 0 || lane == 1)
    {
        const auto& slot = lane == 0 ? cue.outgoing : cue.main;
        const auto& previous = lane == 0 ? cue.previousOutgoing : cue.previousMain;
        // Once a slot has stopped, the lane keeps showing the previous row, marked inactive.
        const auto& id = slot ? slot : previous;
        if (! id)
            return info;
        info.rowId = *id;
        info.media = audio.voiceMedia (lane);
        info.active = slot.has_value();
        info.paused = info.active && cue.paused;

        // The voice's own status, or the other track voice's while the media moves between them.
        const auto token = audio.voiceToken (lane);
        const auto& own = playback.voice (lane);
        const auto& other = playback.voice (1 - lane);
        std::int64_t frames = 0;
        // A token of 0 means the voice holds no play. The voice status is used only when its token
        // matches this voice's token, so a status left from an earlier play never shows. Otherwise
        // the cue frame is shown with AUTO CUE on, and 0 without it.
        if (token != 0 && own.playToken == token)
            frames = own.position;
        else if (token != 0 && other.playToken == token)
            frames = other.position;
        else if (playback.isAutoCueOn() && info.media != nullptr && info.media->pcm != nullptr)
            frames = info.media->pcm->cueFrame;
        info.position = secondsAt (info.media.get(), frames);
    }
    else
        return info;

    const Row* row = nullptr;
    // The first row with the id in any playlist is taken, and rowNumber is its 1-based index in
    // that playlist. Once a match is found, the inner loops stop.
    for (const auto& playlist : history.current().playlists)
        for (size_t i = 0; i < playlist.rows.size() && row == nullptr; ++i)
            if (playlist.rows[i].id == info.rowId)
            {
                row = &playlist.rows[i];
                info.rowNumber = (int) i + 1;
            }
    if (row != nullptr)
    {
        // A lane shows one line: the head of a long title is all it needs (a saved title may be
        // megabytes, and the lanes are asked many times a second). Cut on a character's start.
        const auto& title = row->title.empty() ? row->source : row->title;
        auto end = std::min (title.size(), laneTitleBytes);
        // UTF-8 continuation bytes have the form 10xxxxxx. If the cut falls on the second byte of
        // a three-byte character, end steps back one to the character's lead byte, and the whole
        // character is dropped.
        while (end < title.size() && end > 0 && (static_cast<unsigned char> (title[end]) & 0xc0) == 0x80)
            --end;
        info.title.assign (title, 0, end);
        info.length = row->duration;
    }
    // A measured, finite, positive duration from the loaded media wins over the row's saved one.
    if (info.media != nullptr && std::isfinite (info.media->duration) && info.media->duration > 0.0)
        info.length = info.media->duration;
    // If both the title and the source are empty, the media's file name is shown.
    if (info.title.empty() && info.media != nullptr)
        info.title = info.media->fileName.toStdString();
    return info;
}

orvane::audio::MasterOutputMeters SessionCoordinator::masterMeters() const
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    return audio.masterMeters();
}

std::int64_t SessionCoordinator::eqTargetPlayToken (const std::string& target)
{
    VANTREL_ASSERT_MESSAGE_THREAD;
    static const std::string playlistPrefix = "@playlist:";
    // rfind at position 0 is a prefix test. A playlist target maps to "@playlist" only when it
    // names the open playlist and that id is not empty. "@playlist:abc" with "abc" open asks for
    // "@playlist", while "@playlist:" with no open playlist asks for "".
    if (target.rfind (playlistPrefix, 0) == 0)
    {
        const bool isOpen = target.substr (playlistPrefix.size()) == history.current().current
                            && ! history.current().current.empty();
        return audio.eqTargetPlayToken (isOpen ? "@playlist" : "");
    }
    return audio.eqTargetPlayToken (target);
}
} // namespace vantrel
