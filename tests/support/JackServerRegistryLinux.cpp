/*
 * Reads JACK's shared registry of servers into a snapshot and formats a full registry as a
 * message. The constructor loads the whole file, checks its header against the expected layout,
 * then walks the fixed slots: parseName splits each slot's name into a user id and a server name,
 * and processExists marks whether its process still lives. describeFull only formats what the
 * constructor gathered.
 */
#include "support/JackServerRegistry.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace vantrel::test
{
namespace
{
// jackd2 1.9.21's jack_shm_header_t, as read from a live registry: uint32 magic "JACK", uint16
// protocol, int32 type, uint32 size, uint32 header length, uint32 segment entry length, then
// eight jack_shm_server_t of an int32 pid and a 257-byte name, each padded to 264 bytes.
constexpr uint32_t magic = 0x4a41434b;
constexpr size_t headerLengthAt = 16;
constexpr size_t serversAt = 24;
constexpr size_t serverSize = 264;
constexpr size_t nameSize = 257;
// The header spans 24 + 8 × 264 = 2136 bytes; a shorter file, or one whose stored header length
// differs, counts as another layout.
constexpr size_t headerLength = serversAt + JackServerRegistry::capacity * serverSize;

uint32_t readWord (const std::string& bytes, size_t at)
{
    uint32_t word = 0;
    std::memcpy (&word, bytes.data() + at, sizeof (word));
    return word;
}

bool processExists (int processId)
{
    // Signal 0 only probes: success, or EPERM for another user's process, both mean the process id
    // exists.
    return ::kill (processId, 0) == 0 || errno == EPERM;
}

/** An entry's name is "jack-<uid>:<server>:". */
void parseName (const std::string& name, JackServerRegistry::Entry& entry)
{
    const auto colon = name.find (':');
    // A name not shaped "jack-<uid>:<server>:" is kept whole as the server name, and userId stays
    // -1.
    if (name.rfind ("jack-", 0) != 0 || colon == std::string::npos || name.back() != ':' || colon + 1 >= name.size())
    {
        entry.serverName = name;
        return;
    }
    entry.userId = std::atoi (name.substr (5, colon - 5).c_str());
    // Example: "jack-1000:vantrel-ab-0:" gives userId 1000 and serverName "vantrel-ab-0", without
    // the trailing colon.
    entry.serverName = name.substr (colon + 1, name.size() - colon - 2);
}
} // namespace

JackServerRegistry::JackServerRegistry (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    // A missing file leaves no entries and readable() true.
    if (! file)
        return;
    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    isReadable = bytes.size() >= headerLength && readWord (bytes, 0) == magic
                 && readWord (bytes, headerLengthAt) == headerLength;
    if (! isReadable)
        return;

    for (int index = 0; index < capacity; ++index)
    {
        const auto at = serversAt + static_cast<size_t> (index) * serverSize;
        Entry entry;
        entry.processId = static_cast<int> (readWord (bytes, at));
        // A process id of 0 marks an unused slot, so full() counts only held slots.
        if (entry.processId == 0)
            continue;
        const auto* name = bytes.data() + at + sizeof (uint32_t);
        // strnlen stops at 257 bytes when a name has no terminator.
        parseName (std::string (name, ::strnlen (name, nameSize)), entry);
        entry.running = processExists (entry.processId);
        entries.push_back (entry);
    }
}

std::string JackServerRegistry::describeFull() const
{
    std::string text = "JACK's registry of eight servers is full: held by ";
    for (size_t index = 0; index < entries.size(); ++index)
    {
        const auto& entry = entries[index];
        text += (index > 0 ? ", " : "") + entry.serverName + " (";
        // The user is named only for another user's entry; an unparsed name (userId -1) shows
        // none.
        if (entry.userId >= 0 && entry.userId != static_cast<int> (::getuid()))
            text += "user " + std::to_string (entry.userId) + ", ";
        text += "pid " + std::to_string (entry.processId) + (entry.running ? ", running)" : ", not running)");
    }
    return text + "; a server of the same name clears its entry";
}
} // namespace vantrel::test
