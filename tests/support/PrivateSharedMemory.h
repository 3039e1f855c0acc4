#pragma once

#include <string>

namespace vantrel::test
{
/** Gives this process, and the children it starts from now on, a /dev/shm of their own (an empty
    tmpfs in a new mount namespace) and System V IPC of their own. JACK keeps its registry of
    servers, its sockets and its semaphores there, so servers started afterwards see a JACK that
    no other process on the machine uses, and everything they leave vanishes with the last of
    them. Only for a single-threaded process (a forked child); needs root (CAP_SYS_ADMIN).
    False, with `error` saying why, when it cannot. */
bool enterPrivateSharedMemory (std::string& error);
} // namespace vantrel::test
