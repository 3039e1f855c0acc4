#include "support/LeftoverChildren.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::test
{
namespace
{
// A process may end while its /proc files are read (the read then fails with ESRCH): what was
// read by then is the answer, and an empty one counts as no such process.
std::string fileText (const std::string& path)
{
    std::string text;
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got > 0)
            text.append (buffer, (size_t) got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close (fd);
    return text;
}
} // namespace

std::vector<int> livingChildren()
{
    std::vector<int> children;
    const auto self = (long) ::getpid();
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return children;
    while (const auto* entry = ::readdir (proc))
    {
        char* end = nullptr;
        const long pid = std::strtol (entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after its last ')'.
        const auto stat = fileText ("/proc/" + std::string (entry->d_name) + "/stat");
        const auto nameEnd = stat.rfind (')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields (stat.substr (nameEnd + 1));
        char state = 0;
        long parent = 0;
        if (fields >> state >> parent && parent == self && state != 'Z' && state != 'X')
            children.push_back ((int) pid);
    }
    ::closedir (proc);
    return children;
}

std::string describeProcess (int pid)
{
    auto command = fileText ("/proc/" + std::to_string (pid) + "/cmdline");
    while (! command.empty() && command.back() == '\0')
        command.pop_back();
    for (auto& c : command)
        if (c == '\0')
            c = ' ';
    return std::to_string (pid) + " (" + (command.empty() ? "no command line" : command) + ")";
}

void endChild (int pid)
{
    ::kill (pid, SIGKILL);
    while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace vantrel::test
