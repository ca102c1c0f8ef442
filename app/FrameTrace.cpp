// SPDX-License-Identifier: MIT
#include "app/FrameTrace.h"

#include <cstdio>
#include <ctime>

#include <kelvane/util/Deadline.h>

namespace {

struct TraceSettings {
    int64_t startNs = 0;
    bool showCharacters = false;
};

TraceSettings traceSettings;

// Room for the longest chunk a master hands over (an ASCII frame of 520
// characters, each as hex and as an escaped character).
char lineBuffer[4096];

int64_t nowNs()
{
    const timespec now = Deadline::now();
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const char* markOf(int kind)
{
    if (kind == MbusTraceDiscarded)
        return " [discarded]";
    if (kind == MbusTraceEcho)
        return " [echo]";
    if (kind == MbusTraceIncomplete)
        return " [incomplete]";
    return "";
}

// Appends the bytes as text in quotes, CR and LF spelled out, anything else
// unprintable as a dot.
size_t appendCharacters(char* out, size_t room, const uint8_t* bytes, int length)
{
    size_t used = 0;
    auto put = [&](char c) {
        if (used + 1 < room)
            out[used++] = c;
    };
    put(' ');
    put('"');
    for (int i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\r' || b == '\n') {
            put('\\');
            put(b == '\r' ? 'r' : 'n');
        } else {
            put(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
        }
    }
    put('"');
    return used;
}

void writeTraceLine(void* context, int kind, const uint8_t* bytes, int length, int64_t timeNs)
{
    const TraceSettings& settings = *static_cast<const TraceSettings*>(context);
    static const char digits[] = "0123456789ABCDEF";
    const double ms = static_cast<double>(timeNs - settings.startNs) / 1e6;
    const char* direction = kind == MbusTraceSent ? "TX" : "RX";
    int start = std::snprintf(lineBuffer, sizeof lineBuffer, "%9.3f %s", ms, direction);
    size_t used = start > 0 ? static_cast<size_t>(start) : 0;
    const size_t room = sizeof lineBuffer - 32;
    for (int i = 0; i < length && used + 3 < room; ++i) {
        lineBuffer[used++] = ' ';
        lineBuffer[used++] = digits[bytes[i] >> 4];
        lineBuffer[used++] = digits[bytes[i] & 0x0F];
    }
    if (settings.showCharacters)
        used += appendCharacters(lineBuffer + used, room - used, bytes, length);
    start = std::snprintf(lineBuffer + used, sizeof lineBuffer - used, "%s\n", markOf(kind));
    used += start > 0 ? static_cast<size_t>(start) : 0;
    // One write per line, so the lines stay whole next to the tool's own errors.
    std::fwrite(lineBuffer, 1, used, stderr);
}

} // namespace

void installFrameTrace(MbusMasterFunctions& master, bool showCharacters)
{
    Deadline::selectClock();
    traceSettings.startNs = nowNs();
    traceSettings.showCharacters = showCharacters;
    master.setTraceFunction(writeTraceLine, &traceSettings);
}
