/*
 * Sets SIGPIPE to ignored for the whole process, with no handler flags.
 */
#include <csignal>

#include "Platform/System/BrokenPipes.h"

void ignoreBrokenPipes()
{
    struct sigaction action { };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}
