#pragma once

#include <string>
#include <vector>

namespace vantrel::test
{
/** JACK's registry of servers: jackd2 (1.9.21) keeps eight entries, shared by the whole machine, in
    /dev/shm/jack-shm-registry. A running server holds one; a server killed without stopping keeps
    it until a server of the same name (and user) starts. With all eight held no server starts:
    jackd says "Too many servers already active" on its standard error. */
class JackServerRegistry
{
public:
    static constexpr int capacity = 8;
    static constexpr const char* defaultPath = "/dev/shm/jack-shm-registry";

    struct Entry
    {
        std::string serverName;
        int userId = -1;
        int processId = 0;
        bool running = false;   // a process of that id exists, which is what JACK itself asks
    };

    /** Reads the registry at `path` without its lock: a snapshot. A registry that does not exist
        (no server has run since the machine started) holds no entries; one of another layout
        leaves readable() false. */
    explicit JackServerRegistry (const std::string& path = defaultPath);

    bool readable() const                   { return isReadable; }
    const std::vector<Entry>& held() const  { return entries; }
    bool full() const                       { return entries.size() >= capacity; }

    /** "JACK's registry of eight servers is full: held by NAME (pid N, running), ...; a server of
        the same name clears its entry"; another user's entry names its user id. */
    std::string describeFull() const;

private:
    std::vector<Entry> entries;
    bool isReadable = true;
};
} // namespace vantrel::test
