// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A pseudo-terminal pair standing in for a serial line. The code under test
// opens path() (the subordinate side) as if it were a serial device; the test
// plays the device on lineFd() (the controlling side).
//
// Both sides start in raw mode. The pair keeps its own descriptor of the
// subordinate side open for its whole life, so the controlling side never sees
// a hang-up when the code under test closes and reopens the port. Nothing
// survives the object: the destructor closes both descriptors.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // False when openpty failed; every other call is then meaningless.
    bool ok() const { return controllerFd >= 0; }
    // Path of the subordinate side, e.g. "/dev/pts/7".
    const char* path() const { return subordinatePath.c_str(); }
    // The device end of the line (non-blocking).
    int lineFd() const { return controllerFd; }
    // The pair's own descriptor of the subordinate side, for inspecting its
    // terminal settings with tcgetattr.
    int subordinateFd() const { return ownSubordinateFd; }

    // Writes all bytes to the line as the device would; false on failure.
    bool send(const std::vector<uint8_t>& bytes) const;
    // Reads up to maxBytes that arrive within timeoutMs; stops early once
    // quietMs have passed without a byte after the first one.
    std::vector<uint8_t> receive(size_t maxBytes, int timeoutMs, int quietMs = 10) const;
    // Discards whatever the code under test has written so far.
    void discardInput() const;

private:
    int controllerFd = -1;
    int ownSubordinateFd = -1;
    std::string subordinatePath;
};
