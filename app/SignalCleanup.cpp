// SPDX-License-Identifier: MIT
#include "app/SignalCleanup.h"

#include <csignal>

namespace {

const MbusSerialClientBase* cleanedMaster = nullptr;

void restoreAndDie(int signalNumber)
{
    if (cleanedMaster != nullptr)
        cleanedMaster->restoreLineFromSignalHandler();
    // SA_RESETHAND has put the default action back; the signal stays blocked
    // until the handler returns and then ends the process with its own status.
    raise(signalNumber);
}

} // namespace

void installSignalCleanup(const MbusSerialClientBase& master)
{
    cleanedMaster = &master;
    struct sigaction action { };
    action.sa_handler = restoreAndDie;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    const int handled[] = {SIGINT, SIGTERM};
    for (int signalNumber : handled) {
        struct sigaction previous { };
        // A signal ignored by the caller (nohup, background jobs) stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}
