#pragma once

namespace vantrel::platform
{
/** libjack's handle, loaded once by the name the framework's JACK type loads it by
    ("libjack.so.0", then "libjack.so"), so that both reach the one library, and never closed;
    null when libjack is not there. Any thread. */
void* libjack();
} // namespace vantrel::platform
