#pragma once

#include <string>
#include <vector>

namespace vantrel::platform
{
/** A child process started with posix_spawn in its own process group, its standard output on a
    pipe that the parent reads, standard input on /dev/null, standard error on /dev/null or in a
    file; it inherits no other file descriptor of this process. Owned by one thread; the
    destructor kills (SIGKILL) and reaps a child that still runs. Used by tests that kill a
    process at a random moment. */
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** Starts `program` with `arguments` (not counting the program itself) and this process's
        environment with `environment` entries ("NAME=value") added or replaced. With an
        `errorFile` the child's standard error goes into that file, made anew. */
    bool start (const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}, const std::string& errorFile = {});

    /** Appends what the child has written to `output`, waiting at most timeoutMs for something
        to arrive. False once the output has ended (the child closed it or died). */
    bool readOutput (std::string& output, int timeoutMs);

    /** Sends SIGKILL. */
    void kill();

    /** Sends SIGTERM, so that the child can end cleanly (a JACK server leaves its registry
        entry behind when killed). */
    void terminate();

    /** Waits for the child to end; true when SIGKILL ended it (also when hasEnded() has
        reaped it already). */
    bool waitUntilEnded();

    /** True once the child has ended, which it reaps without waiting; also when none runs. */
    bool hasEnded();

    bool isRunning() const  { return pid > 0; }

    /** The child's process id until it has been reaped, else -1. */
    int processId() const  { return pid; }

    /** The path of this process's executable. */
    static std::string currentExecutable();

private:
    void reaped (int status);

    int pid = -1;
    int outputFd = -1;
    bool endedBySigkill = false;
};
} // namespace vantrel::platform
