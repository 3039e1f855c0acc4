/*
 * Opens libjack once, trying "libjack.so.0" first and then "libjack.so", and keeps the handle for
 * the whole process. The error and info message-handler setters are resolved from that handle
 * once.
 */
#include "platform/JackMessages.h"
#include "platform/LibJack.h"

#include <dlfcn.h>

namespace vantrel::platform
{
namespace
{
using SetHandler = void (*) (JackMessageHandler);

struct JackSetters
{
    SetHandler error = nullptr;
    SetHandler info = nullptr;
};

// libjack keeps the handlers in its own globals.
const JackSetters& jackSetters()
{
    static const JackSetters setters = []
    {
        JackSetters found;
        if (void* library = libjack(); library != nullptr)
        {
            found.error = reinterpret_cast<SetHandler> (dlsym (library, "jack_set_error_function"));
            found.info = reinterpret_cast<SetHandler> (dlsym (library, "jack_set_info_function"));
        }
        return found;
    }();
    return setters;
}
} // namespace

void* libjack()
{
    static void* const library = []
    {
        void* handle = dlopen ("libjack.so.0", RTLD_LAZY);
        return handle != nullptr ? handle : dlopen ("libjack.so", RTLD_LAZY);
    }();
    return library;
}

bool setJackMessageHandlers (JackMessageHandler error, JackMessageHandler info)
{
    const auto& setters = jackSetters();
    // Both setters must exist, so the two handlers are installed together or not at all; false
    // tells the caller nothing changed.
    if (setters.error == nullptr || setters.info == nullptr)
        return false;
    setters.error (error);
    setters.info (info);
    return true;
}
} // namespace vantrel::platform
