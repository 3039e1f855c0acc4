#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform
{
/** The JACK clients that have at least one audio input port (a place audio can be played to),
    each once, as the running server names them. Asked through a short-lived client of libjack,
    loaded as the framework's JACK type loads it, that never starts a server. None when libjack
    is not there or no server answered. Any thread; blocks while JACK answers. */
std::optional<std::vector<std::string>> jackClientsWithAudioInputs();
} // namespace vantrel::platform
