// SPDX-License-Identifier: MIT
#include "support/SocatLink.h"

namespace {

// socat logs each pty as "... N PTY is /dev/pts/7".
bool ptyPathOf(const std::string& line, std::string* path)
{
    // The path is everything after the marker, here "/dev/pts/7".
    const std::string marker = "PTY is ";
    const size_t at = line.find(marker);
    if (at == std::string::npos)
        return false;
    *path = line.substr(at + marker.size());
    return !path->empty();
}

} // namespace

SocatLink::SocatLink()
{
    // The doubled -d makes socat log the notices that name the ptys, and it logs to standard
    // error.
    if (!socat.start({"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, SocatProcess::Capture::StandardError))
        return;
    std::string line;
    std::string found[2];
    int count = 0;
    // The 5 s limit applies to each line, not to the whole wait.
    while (count < 2 && socat.readLine(&line, 5000)) {
        if (ptyPathOf(line, &found[count]))
            ++count;
    }
    // Both paths are set or neither.
    if (count == 2) {
        first = found[0];
        second = found[1];
    }
}
