// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// How a child process ended and what it printed.
struct ProcessResult {
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
    int exitStatus = -1;   // exit status, or -1 when it did not exit normally
    int termSignal = 0;    // the signal that ended it, or 0
    bool timedOut = false; // killed with SIGKILL after the time limit
};

// A child process with its standard output and error on pipes and standard
// input on /dev/null. args[0] is the program path (no PATH search). Signal
// dispositions and the signal mask are reset to their defaults in the child, so
// SIGINT ends it as it would from a terminal. The destructor kills a child that
// still runs and reaps it.
class RunningProcess {
public:
    enum class ErrorStream {
        Capture,         // a pipe of its own, read into ProcessResult::err
        MergeIntoOutput, // the standard-output pipe, so the order of the two streams shows
        Discard          // /dev/null, for a chatty long-running child
    };

    explicit RunningProcess(const std::vector<std::string>& args, ErrorStream errors = ErrorStream::Capture);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return childPid; }
    // Reads both pipes until standard output holds text (occurrences times),
    // the child ends, or timeoutMs passes; true when the text arrived.
    bool waitForOutput(const std::string& text, int timeoutMs, int occurrences = 1);
    // Standard output read so far (by waitForOutput or finish).
    const std::string& outputSoFar() const { return result.out; }
    void sendSignal(int signal);
    // Reads both pipes to their end and reaps the child; after timeoutMs the
    // child is killed and the result marked timedOut.
    ProcessResult finish(int timeoutMs);

private:
    // One round of waiting on the pipes, at most waitMs; false once both are closed.
    bool pumpPipes(int waitMs);
    void readPipe(int* fd, std::string* sink);
    void closePipes();
    bool reap(bool block);

    pid_t childPid = -1;
    int outFd = -1;
    int errFd = -1;
    bool reaped = false;
    ProcessResult result;
};

// Runs args to the end within timeoutMs.
ProcessResult runProcess(const std::vector<std::string>& args, int timeoutMs = 20000,
    RunningProcess::ErrorStream errors = RunningProcess::ErrorStream::Capture);
