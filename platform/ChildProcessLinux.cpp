/*
 * Starts a program with posix_spawn in a process group of its own, with an environment merged from
 * this process's and the caller's entries, and its standard output on a pipe. readOutput polls
 * that pipe and closes it at end of file. kill and terminate only send signals; waitUntilEnded and
 * hasEnded reap the child, and both go through reaped, which sets pid to -1 and records whether
 * SIGKILL ended it. With pid at -1, start may run again.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::platform
{
ChildProcess::~ChildProcess()
{
    if (pid > 0)
    {
        kill();
        waitUntilEnded();
    }

    if (outputFd >= 0)
        ::close (outputFd);
}

bool ChildProcess::start (const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const std::string& errorFile)
{
    // A second start is refused while a child is still tracked.
    if (pid > 0)
        return false;

    endedBySigkill = false;
    int pipeEnds[2];

    // Both ends are close-on-exec. The child still gets the write end as fd 1, because the dup2
    // copy does not carry that flag.
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return false;

    std::vector<std::string> environmentEntries;

    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        // The name keeps its '=', so "HOME=/x" gives "HOME=", and "HOMEX=" does not match it. An
        // entry with no '=' gives an empty name, which any added entry matches, so it is dropped
        // whenever `environment` is non-empty.
        const auto name = text.substr (0, text.find ('=') + 1);
        bool replaced = false;

        for (const auto& added : environment)
            replaced = replaced || added.compare (0, name.size(), name) == 0;

        if (! replaced)
            environmentEntries.push_back (text);
    }

    // Added entries follow the inherited ones that were not replaced.
    environmentEntries.insert (environmentEntries.end(), environment.begin(), environment.end());

    // posix_spawn takes non-const char pointers; the strings behind them live until the call
    // returns.
    std::vector<char*> argv { const_cast<char*> (program.c_str()) };
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    std::vector<char*> envp;
    for (const auto& entry : environmentEntries)
        envp.push_back (const_cast<char*> (entry.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawnattr_init (&attributes);
    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    if (errorFile.empty())
        ::posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        ::posix_spawn_file_actions_addopen (&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptors that other threads opened without O_CLOEXEC (the framework's pipes and lock
    // files) stay here: a child holding the write end of another child's pipe would keep its
    // reader from ever seeing the end.
    ::posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup (&attributes, 0);

    pid_t child = -1;
    // The parent then closes its own write end, so that read can return 0 once the child and
    // anything it spawned have closed theirs.
    const auto result = ::posix_spawn (&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());

    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);
    ::close (pipeEnds[1]);

    if (result != 0)
    {
        ::close (pipeEnds[0]);
        return false;
    }

    pid = child;
    outputFd = pipeEnds[0];
    return true;
}

bool ChildProcess::readOutput (std::string& output, int timeoutMs)
{
    if (outputFd < 0)
        return false;

    // The poll sets the readOutput result: an interrupted poll or a timeout returns true, because
    // the output may still come.
    pollfd request { outputFd, POLLIN, 0 };
    const auto ready = ::poll (&request, 1, timeoutMs);

    if (ready < 0)
        return errno == EINTR;

    if (ready == 0)
        return true;

    char buffer[4096];
    // One read takes at most 4096 bytes, so a longer burst needs further calls.
    const auto got = ::read (outputFd, buffer, sizeof (buffer));

    if (got < 0)
        return errno == EINTR || errno == EAGAIN;

    // End of file: the descriptor is closed, and later calls return false at once.
    if (got == 0)
    {
        ::close (outputFd);
        outputFd = -1;
        return false;
    }

    output.append (buffer, static_cast<size_t> (got));
    return true;
}

void ChildProcess::kill()
{
    // Sends the signal only; pid stays set until waitUntilEnded or hasEnded reaps the child.
    if (pid > 0)
        ::kill (pid, SIGKILL);
}

void ChildProcess::terminate()
{
    if (pid > 0)
        ::kill (pid, SIGTERM);
}

bool ChildProcess::waitUntilEnded()
{
    // With no child, the answer is the one recorded when the last child was reaped.
    if (pid <= 0)
        return endedBySigkill;

    int status = 0;

    // Retries on EINTR. Any other waitpid error counts as reaped with status 0, so endedBySigkill
    // becomes false.
    while (::waitpid (pid, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            reaped (0);
            return false;
        }
    }

    reaped (status);
    return endedBySigkill;
}

bool ChildProcess::hasEnded()
{
    if (pid <= 0)
        return true;

    int status = 0;
    // WNOHANG returns 0 while the child still runs.
    const auto result = ::waitpid (pid, &status, WNOHANG);

    if (result == 0 || (result < 0 && errno == EINTR))
        return false;

    // A waitpid error other than EINTR counts as ended, with status 0.
    reaped (result == pid ? status : 0);
    return true;
}

void ChildProcess::reaped (int status)
{
    pid = -1;
    // Status 0 is not "signaled", so a child ended that way never counts as killed by SIGKILL.
    endedBySigkill = WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL;
}

std::string ChildProcess::currentExecutable()
{
    char buffer[4096];
    // readlink adds no terminating zero, so the length builds the string; a path longer than 4095
    // bytes is cut short, and a failure gives an empty string.
    const auto length = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
    return length > 0 ? std::string (buffer, static_cast<size_t> (length)) : std::string();
}
} // namespace vantrel::platform
