/*
 * Keeps one count, for the whole program, of the bytes claimed on the data root's volume, changed
 * only under one mutex. A RoomClaim measures the free space and adds its bytes under that lock,
 * then gives them back through written() or its destructor.
 */
#include "session/DiskRoom.h"

#include "platform/FileStatus.h"

#include <algorithm>
#include <mutex>

namespace vantrel
{
namespace
{
std::mutex claimsMutex;
int64_t claimedBytes = 0;   // guarded by claimsMutex
} // namespace

int64_t roomKeptForSaves (const juce::File& root)
{
    const auto snapshot = platform::readFileStatus (
        root.getChildFile ("recovery").getChildFile ("last-good.json").getFullPathName().toStdString());
    // For example, a 10 MiB snapshot keeps 64 + 3 × 10 = 94 MiB free; with no snapshot, or a
    // folder in its place, 64 MiB are kept.
    return int64_t { 64 } * 1024 * 1024 + 3 * (snapshot.exists && ! snapshot.isDirectory ? snapshot.size : 0);
}

RoomClaim::RoomClaim (const juce::File& root, const juce::File& folder, int64_t bytes)
{
    bytes = std::max<int64_t> (bytes, 0);
    bytesNeeded = bytes + roomKeptForSaves (root);
    // Measured and claimed under one lock: a writer that measures after this one sees its claim.
    const std::lock_guard<std::mutex> lock (claimsMutex);
    const auto freeBytes = folder.getBytesFreeOnVolume();
    freeForThis = freeBytes - claimedBytes;
    isGranted = freeBytes > 0 && freeForThis >= bytesNeeded;
    if (! isGranted)
        return;
    held = bytes;
    claimedBytes += held;
}

RoomClaim::~RoomClaim()
{
    written (held);
}

void RoomClaim::written (int64_t bytes)
{
    bytes = std::clamp<int64_t> (bytes, 0, held);
    if (bytes == 0)
        return;
    const std::lock_guard<std::mutex> lock (claimsMutex);
    held -= bytes;
    claimedBytes -= bytes;
}
} // namespace vantrel
