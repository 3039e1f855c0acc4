#pragma once

#include <string>
#include <vector>

namespace vantrel::test
{
/** The child processes of this process that still live (a zombie, ended but not yet reaped, is
    not one), by process id. */
std::vector<int> livingChildren();

/** A child's process id and command line, for a report. */
std::string describeProcess (int pid);

/** Kills a child of this process and reaps it. */
void endChild (int pid);
} // namespace vantrel::test
