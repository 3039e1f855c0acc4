/*
 * Moves the calling process into new mount and IPC namespaces, makes all mounts private, then
 * mounts an empty tmpfs on /dev/shm; it stops at the first failing step, naming it with strerror's
 * text.
 */
#include "support/PrivateSharedMemory.h"

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace vantrel::test
{
bool enterPrivateSharedMemory (std::string& error)
{
    const auto failed = [&error] (const char* step)
    {
        error = std::string (step) + ": " + std::strerror (errno);
        return false;
    };
    if (::unshare (CLONE_NEWNS | CLONE_NEWIPC) != 0)
        return failed ("a mount and IPC namespace of its own (unshare, which needs root)");
    // Mounts made here must not reach the machine's namespace.
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed ("making the mounts private");
    // Mode 1777 lets every user create files there, while the sticky bit lets only their owners
    // remove them.
    if (::mount ("vantrel-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return failed ("a tmpfs on /dev/shm");
    return true;
}
} // namespace vantrel::test
