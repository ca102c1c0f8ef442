// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the serial transport tests: a master whose exchange line
// can be replaced, and a recording line. Frame builders: support/Frames.h.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Frames.h"
#include "support/Stopwatch.h"
#include <kelvane/serial/SerialLine.h>
#include <kelvane/serial/SerialPort.h>

// A serial master whose exchange steps can be routed through another line.
template <class Master> class ProbedMaster : public Master {
public:
    void routeThrough(SerialLine* line) { this->useLine(line); }
    SerialPort& serialPort() { return this->port; }
};

// Forwards to a real line and records the order and time of each step; can
// make the write fail without writing.
class RecordingLine : public SerialLine {
public:
    struct Event {
        std::string name;
        long long atMs; // since construction, taken when the step has returned
    };

    explicit RecordingLine(SerialLine& realLine)
        : real(realLine)
    {
    }

    SerialStatus writeAll(const uint8_t* bytes, size_t length, int timeoutMs) override
    {
        const SerialStatus status = writeFailure != SerialOk ? writeFailure : real.writeAll(bytes, length, timeoutMs);
        note("write");
        return status;
    }
    SerialStatus readExact(uint8_t* buffer, size_t length, int timeoutMs) override
    {
        const SerialStatus status = real.readExact(buffer, length, timeoutMs);
        note("read");
        return status;
    }
    SerialStatus flush() override
    {
        note("flush");
        return real.flush();
    }
    SerialStatus drain() override
    {
        const SerialStatus status = real.drain();
        note("drain");
        return status;
    }
    SerialStatus drainWithin(int timeoutMs) override
    {
        drainBoundMs = timeoutMs;
        const SerialStatus status = drainFailure != SerialOk ? drainFailure : real.drainWithin(timeoutMs);
        note("drain");
        return status;
    }
    // The master's flush before each send takes what waits instead of tcflush,
    // so it can trace what it throws away; recorded as the flush it is.
    SerialStatus takeWaiting(uint8_t* buffer, size_t maxLength, size_t* received) override
    {
        const SerialStatus status = real.takeWaiting(buffer, maxLength, received);
        if (*received == 0)
            note("flush");
        return status;
    }
    SerialStatus readSome(uint8_t* buffer, size_t maxLength, int timeoutMs, size_t* received) override
    {
        const SerialStatus status = real.readSome(buffer, maxLength, timeoutMs, received);
        note("read");
        return status;
    }
    SerialStatus enableKernelRs485(int delayAfterSendMs) override
    {
        kernelDelayMs = delayAfterSendMs;
        note("rs485-kernel");
        return kernelRs485Answer;
    }
    SerialStatus setRts() override
    {
        note("rts+");
        real.setRts();
        return SerialOk;
    }
    SerialStatus clearRts() override
    {
        note("rts-");
        real.clearRts();
        return SerialOk;
    }

    // Names of the steps except reads, in order, separated by blanks.
    std::string steps() const
    {
        std::string out;
        for (const Event& e : events) {
            if (e.name == "read")
                continue;
            if (!out.empty())
                out += ' ';
            out += e.name;
        }
        return out;
    }
    long long timeOf(const std::string& name) const
    {
        for (const Event& e : events)
            if (e.name == name)
                return e.atMs;
        return -1;
    }
    void clear() { events.clear(); }

    SerialStatus writeFailure = SerialOk;
    // What drainWithin gives instead of draining, and the bound it was given.
    SerialStatus drainFailure = SerialOk;
    int drainBoundMs = -1;
    // What the driver answers to the kernel RS-485 request, and the delay asked for.
    SerialStatus kernelRs485Answer = SerialOk;
    int kernelDelayMs = -1;

private:
    void note(const char* name) { events.push_back({name, clock.elapsedMs()}); }

    SerialLine& real;
    Stopwatch clock;
    std::vector<Event> events;
};
