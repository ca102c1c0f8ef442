// SPDX-License-Identifier: MIT
// The tool's command line. The parser ends the process on every error, so each
// input runs the tool itself (built with the sanitizers) as a child process
// with an argument vector made from the input: options of the usage text,
// their words, numbers in every notation, write values and junk. No slave is
// reachable: the host is 127.0.0.1 on a port that is bound but never listens,
// serial ports do not exist. The child must end by itself with status 0 or 1
// (a continuous poll is stopped with SIGINT, as a user would), print only
// the documented lines on standard error, and print on standard output either
// nothing, the banner (help, version) or the summary and what follows it.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "harness/FuzzInput.h"
#include <kelvane/util/MbusResult.h>

namespace {

[[noreturn]] void violation(
    const std::vector<std::string>& args, const std::string& what, const std::string& out, const std::string& err)
{
    std::fprintf(stderr, "\n*** broken promise: %s\nargv:", what.c_str());
    for (const std::string& a : args)
        std::fprintf(stderr, " '%s'", a.c_str());
    std::fprintf(stderr, "\n--- stdout:\n%s--- stderr:\n%s---\n", out.c_str(), err.c_str());
    std::abort();
}

// A port on 127.0.0.1 that is bound for the whole run but never listens:
// TCP connections are refused at once, UDP requests go unanswered.
uint16_t closedPort()
{
    static uint16_t port = [] {
        const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (tcp < 0 || bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
            std::abort();
        socklen_t length = sizeof address;
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length);
        // Claim the same UDP port, so no stranger answers there either.
        const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (udp >= 0)
            bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return ntohs(address.sin_port);
    }();
    return port;
}

const char* const optionTokens[] = {"-m", "-a", "-r", "-c", "-t", "-i", "-f", "-e", "-0", "-1", "-l", "-o", "-p", "-b",
    "-d", "-s", "-4", "-h", "-x", "-", "--", "--help", "--version", "-ie0", "-a5", "-c2", "-o0.01", "-1mtcp"};
const char* const wordTokens[] = {"tcp", "udp", "rtu", "ascii", "enc", "TCP", "0", "1", "3", "3:hex", "3:int", "3:mod",
    "3:float", "4", "4:hex", "4:int", "4:mod", "4:float", "4:", "5", "none", "odd", "even", "EVEN", "", " ", "x", "0x",
    "1e39", "-1e39", "inf", "-inf", "nan", "0.01", "0.009", "10.0009", "10.001", "65536", "65535", "-32768", "-32769",
    "4294967295", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
    "3.4028234663852886e38", "3.4028235e38", "0x8000", "0x10000", "010", "08", "5x", " 7", "+3", "2000", "2001", "125",
    "126"};

std::string numberToken(FuzzInput& in)
{
    const uint8_t style = in.byte();
    const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(in.word()) << 16) | in.word());
    char text[64];
    switch (style % 8) {
    case 0:
        std::snprintf(text, sizeof text, "%d", value);
        break;
    case 1:
        std::snprintf(text, sizeof text, "%d", value % 300);
        break;
    case 2:
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
        break;
    case 3:
        std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(value) % 01000);
        break;
    case 4:
        std::snprintf(text, sizeof text, "%g", value / 1000.0);
        break;
    case 5:
        std::snprintf(text, sizeof text, "%d%c", value % 100, 'a' + (style >> 3) % 26);
        break;
    case 6:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value) * 4294967296LL + value);
        break;
    default:
        std::snprintf(text, sizeof text, "%u", closedPort());
        break;
    }
    return text;
}

std::vector<std::string> argumentsFrom(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    std::vector<std::string> args{"kelvane"};
    // Most vectors get a short time-out and the closed port up front, so that
    // UDP polls end quickly; the input decides.
    const uint8_t prelude = in.byte();
    if ((prelude & 1) != 0) {
        args.emplace_back("-o");
        args.emplace_back("0.01");
    }
    if ((prelude & 2) != 0) {
        args.emplace_back("-p");
        args.push_back(std::to_string(closedPort()));
    }
    // Two bytes per token (kind, pick), some tokens take more.
    for (size_t tokens = 0; tokens < 40 && !in.atEnd(); ++tokens) {
        const uint8_t kind = in.byte();
        const uint8_t pick = in.byte();
        switch (kind % 7) {
        case 6: {
            // A long list of write values, past the largest buffer (2000 entries).
            const int count = pick * 8 + in.byte() % 8;
            for (int i = 0; i < count; ++i)
                args.emplace_back((i & 1) != 0 ? "0" : "1");
            break;
        }
        case 0:
        case 1:
            args.emplace_back(optionTokens[pick % (sizeof optionTokens / sizeof optionTokens[0])]);
            break;
        case 2:
            args.emplace_back(wordTokens[pick % (sizeof wordTokens / sizeof wordTokens[0])]);
            break;
        case 3:
            args.push_back(numberToken(in));
            break;
        case 4:
            args.emplace_back((pick & 1) != 0 ? "127.0.0.1" : "/nonexistent/ttyFUZZ0");
            break;
        default:
            // A few bytes of the input itself, as a word.
            std::string word;
            for (int i = 0; i < pick % 6; ++i) {
                const char c = static_cast<char>(in.byte());
                if (c != '\0')
                    word.push_back(c);
            }
            // A made-up word that became the host would send the resolver to the network.
            if (word.find('/') == std::string::npos && word.find('.') == std::string::npos)
                word.insert(0, "/");
            args.push_back(word);
            break;
        }
    }
    return args;
}

const char* const usageMessages[] = {"Invalid protocol parameter", "Invalid slave address parameter",
    "Invalid reference parameter", "Invalid count parameter", "Invalid data type parameter",
    "Invalid poll rate parameter", "Invalid time-out parameter", "Invalid parity or port parameter",
    "Invalid baudrate parameter", "Invalid databits parameter", "Invalid stopbits parameter",
    "Invalid RTS delay parameter", "Unrecognized option or missing option parameter",
    "Serialport or host parameter missing", "-c parameter must match number of write values or being omitted",
    "This data type is read only", "Write not supported for this data type", "Illegal write data value",
    "Too many write values for this data type"};

bool isUsageLine(const std::string& line)
{
    for (const char* message : usageMessages) {
        if (line == std::string("kelvane: ") + message + "! Try -h for help.")
            return true;
    }
    return false;
}

bool isResultLine(const std::string& line)
{
    if (line == "Configuration setting not supported!" ||
        line == "Can't reach server/slave! Check TCP/IP and firewall settings.")
        return true;
    for (int code = 0; code < 512; ++code) {
        if (line == std::string(resultText(code)) + "!")
            return true;
    }
    return false;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no newline>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

double secondsSince(const timespec& start)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = argumentsFrom(data, size);

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) < 0 || pipe2(errPipe, O_CLOEXEC) < 0)
        std::abort();
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        // Sanitizer reports must not pass for the documented exit status 1. Leaks
        // are the memcheck run's business (scripts/valgrind-check.sh); the leak
        // check at exit would triple the time per input here.
        setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=0", 1);
        setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=87:print_stacktrace=1", 1);
        setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
        execv(KELVANE_SANITIZED_TOOL, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    std::string out;
    std::string err;
    bool interrupted = false;
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], static_cast<short>(outOpen ? POLLIN : 0), 0},
            {errPipe[0], static_cast<short>(errOpen ? POLLIN : 0), 0}};
        const int ready = poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR)
            std::abort();
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            else
                (i == 0 ? outOpen : errOpen) = false;
        }
        // Continuous polling goes on until the user interrupts it: once the
        // second poll has begun, the loop has shown that it keeps going.
        if (!interrupted && occurrences(out, "-- Polling slave... (Ctrl-C to stop)") >= 2) {
            kill(child, SIGINT);
            interrupted = true;
        }
        if (secondsSince(started) > 30.0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            violation(args, "the tool did not finish within 30 s", out, err);
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }

    // FUZZ_SHOW_ARGV=1 shows what a given input runs, for reproducing a finding.
    if (std::getenv("FUZZ_SHOW_ARGV") != nullptr) {
        std::fprintf(stderr, "argv:");
        for (const std::string& a : args)
            std::fprintf(stderr, " '%s'", a.c_str());
        std::fprintf(stderr, "\nstatus %d\n--- stdout:\n%s--- stderr:\n%s---\n", status, out.c_str(), err.c_str());
    }
    if (WIFSIGNALED(status)) {
        if (!(interrupted && WTERMSIG(status) == SIGINT))
            violation(args, "the tool died of signal " + std::to_string(WTERMSIG(status)), out, err);
        return 0;
    }
    const int code = WEXITSTATUS(status);
    if (code != 0 && code != 1)
        violation(args, "exit status " + std::to_string(code), out, err);

    const std::vector<std::string> errLines = linesOf(err);
    const bool usageError = errLines.size() == 1 && isUsageLine(errLines[0]);
    if (usageError) {
        if (!out.empty())
            violation(args, "a command-line error printed to standard output", out, err);
        if (code != 1)
            violation(args, "a command-line error did not exit with status 1", out, err);
        return 0;
    }
    for (const std::string& line : errLines) {
        if (!isResultLine(line))
            violation(args, "unknown line on standard error: " + line, out, err);
    }
    if (out.rfind("kelvane ", 0) != 0)
        violation(args, "standard output does not start with the banner", out, err);
    const bool summary = out.find("Protocol configuration: ") != std::string::npos;
    if (!summary) {
        // Help or version: banner (and usage) only, status 1, nothing on standard error.
        if (code != 1 || !err.empty())
            violation(args, "help or version without status 1, or with an error line", out, err);
        return 0;
    }
    if (code == 0 && out.find("Written ") == std::string::npos && out.find("\n[") == std::string::npos)
        violation(args, "status 0 without anything read or written", out, err);
    if (code == 1 && err.empty())
        violation(args, "status 1 after the summary without an error line", out, err);
    return 0;
}
