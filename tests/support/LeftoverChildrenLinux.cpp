#include "support/LeftoverChildren.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::test
{
namespace
{
std::string fileText (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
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
