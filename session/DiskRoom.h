#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vantrel
{
/** The room on the data root's volume kept free for the saves: a save writes the catalog's
    journal, its split files and its snapshot, each beside the file it replaces, and so needs for
    a moment up to about three times the size of the last snapshot ("recovery/last-good.json");
    64 MiB more are for a writer's own record and the rest of what the show writes meanwhile.
    The one rule for every writer of audio into the data root (library copies, CD imports).
    Any thread. */
int64_t roomKeptForSaves (const juce::File& root);

/** Free space claimed for what one writer (a library copy, a CD import) is about to write into
    the data root. The claims of all writers of the program are counted together (they all write
    to the data root's volume): two writers at once cannot both count on the same free space, nor
    take the room kept for the saves between them. A claim ends with the object, or part by part
    as its bytes are on the disk (whose free space then tells them). Any thread. */
class RoomClaim
{
public:
    /** Claims `bytes` on the volume of `folder` (inside `root`): granted when the free space
        there is known and, less every claim held, is at least `bytes` and roomKeptForSaves of
        `root`. A claim that is not granted holds nothing. */
    RoomClaim (const juce::File& root, const juce::File& folder, int64_t bytes);
    ~RoomClaim();

    RoomClaim (const RoomClaim&) = delete;
    RoomClaim& operator= (const RoomClaim&) = delete;

    bool granted() const  { return isGranted; }
    /** The claimed bytes with the room kept for the saves. */
    int64_t needed() const  { return bytesNeeded; }
    /** The free space the claim was measured against: the volume's, less the other claims. */
    int64_t available() const  { return freeForThis; }

    /** `bytes` of the claim are on the disk now: they are no longer held. */
    void written (int64_t bytes);

private:
    int64_t bytesNeeded = 0;
    int64_t freeForThis = 0;
    int64_t held = 0;   // the part of the claim counted against the others
    bool isGranted = false;
};
} // namespace vantrel
