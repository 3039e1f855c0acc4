/*
 * Lists the distinct JACK clients that own audio input ports, using four libjack functions looked
 * up once from the shared handle. A short-lived client opens without starting a server and asks
 * for every input port of the default audio type. It keeps each port name's client part once, in
 * order of first appearance, then frees the port array and closes the client. If a symbol is
 * missing or no server answers, the result is none.
 */
#include "platform/JackClients.h"
#include "platform/LibJack.h"

#include <dlfcn.h>
#include <jack/jack.h>

#include <algorithm>

namespace vantrel::platform
{
namespace
{
struct JackCalls
{
    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose) (jack_client_t*) = nullptr;
    const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    void (*free) (void*) = nullptr;

    // All four must resolve, so a libjack lacking any one symbol gives none instead of a partial
    // scan.
    bool complete() const  { return clientOpen != nullptr && clientClose != nullptr && getPorts != nullptr && free != nullptr; }
};

const JackCalls& jackCalls()
{
    // Resolved on the first call in a thread-safe static. A missing libjack leaves every pointer
    // null for the rest of the process.
    static const JackCalls calls = []
    {
        JackCalls found;
        void* library = libjack();
        if (library == nullptr)
            return found;
        found.clientOpen = reinterpret_cast<decltype (found.clientOpen)> (dlsym (library, "jack_client_open"));
        found.clientClose = reinterpret_cast<decltype (found.clientClose)> (dlsym (library, "jack_client_close"));
        found.getPorts = reinterpret_cast<decltype (found.getPorts)> (dlsym (library, "jack_get_ports"));
        found.free = reinterpret_cast<decltype (found.free)> (dlsym (library, "jack_free"));
        return found;
    }();
    return calls;
}
} // namespace

std::optional<std::vector<std::string>> jackClientsWithAudioInputs()
{
    const auto& jack = jackCalls();
    if (! jack.complete())
        return std::nullopt;
    jack_status_t status {};
    jack_client_t* client = jack.clientOpen ("Vantrel output scan", JackNoStartServer, &status);
    if (client == nullptr)
        return std::nullopt;

    std::vector<std::string> clients;
    // A null port array (no matching ports) gives an empty list, which differs from none.
    if (const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
    {
        for (const char** port = ports; *port != nullptr; ++port)
        {
            const std::string name (*port);
            // The text before the first colon, e.g. "system:playback_1" gives "system"; a name
            // with no colon is kept whole, since npos makes substr take everything.
            const auto clientName = name.substr (0, name.find (':'));
            if (std::find (clients.begin(), clients.end(), clientName) == clients.end())
                clients.push_back (clientName);
        }
        // The array came from libjack, so it goes back through jack_free.
        jack.free (ports);
    }
    jack.clientClose (client);
    return clients;
}
} // namespace vantrel::platform
