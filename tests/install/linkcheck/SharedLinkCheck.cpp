// SPDX-License-Identifier: MIT
// Linked against the shared library alone: every master class can be created,
// subclassed and cast across the library boundary, and the result texts and the
// version answer. A symbol wrongly hidden fails the link of this program.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <typeinfo>

#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>
#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusElamMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>
#include <kelvane/util/MbusResult.h>

namespace {

// Puts seven library masters and one local subclass behind base pointers, runs them all through
// the same checks, then drives a transport defined here through a complete read. A failed check is
// printed and counted but does not stop the run, so one run reports all the failures it reaches,
// and main turns the count into the exit status. Later checks pick masters by index, so the order
// of the array matters.
int failures = 0;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// A subclass in the caller's code needs the base's vtable and typeinfo.
class CountingTcpMaster : public MbusTcpMasterProtocol {
public:
    MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen) override
    {
        ++calls;
        // The qualified name calls the base directly; an unqualified call would dispatch back to
        // this override and recurse without end.
        return MbusTcpMasterProtocol::transact(
            slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
    }
    int calls = 0;
};

// A transport of the caller's own on the engine: the retry loop and the
// request gap it inherits are the library's.
class ScriptedTransport : public MbusMasterFunctions {
public:
    // There is no real link: main sets the flag itself, and closeLink clears it.
    bool isOpen() const override { return open; }
    void closeLink() override { open = false; }
    MbusResult exchangeFrame(int, int, const uint8_t*, int, uint8_t* replyData, int replyLen, int* actualLen) override
    {
        // Both calls go to inherited members, so this program also needs them at link time. The
        // empty trace passes a null pointer with length 0.
        keepRequestGap();
        traceBytes(MbusTraceSent, nullptr, 0);
        ++exchanges;
        // Two registers, 1 and 2, after one time-out that the retry repeats.
        if (exchanges == 1)
            return ReplyTimeout;
        // Byte count 4, then the registers 0x0001 and 0x0002, high byte first.
        const uint8_t reply[] = {4, 0, 1, 0, 2};
        // Never writes past the caller's buffer; actualLen reports the clipped count.
        const int count = replyLen < 5 ? replyLen : 5;
        std::memcpy(replyData, reply, static_cast<size_t>(count));
        *actualLen = count;
        return Success;
    }
    int exchanges = 0;
    bool open = false;

protected:
    // Marks the time-out as the one result worth repeating. The read in main depends on it, since
    // the first exchange returns exactly that.
    bool isRetryable(MbusResult result) const override { return result == ReplyTimeout; }
};

} // namespace

int main()
{
    // Entry 0 must stay the TCP master, 6 the ELAM master and 7 the local subclass, because the
    // checks after the loop rely on these places.
    std::unique_ptr<MbusMasterFunctions> masters[] = {
        std::make_unique<MbusTcpMasterProtocol>(),
        std::make_unique<MbusUdpMasterProtocol>(),
        std::make_unique<MbusRtuOverTcpMasterProtocol>(),
        std::make_unique<MbusAsciiOverTcpMasterProtocol>(),
        std::make_unique<MbusRtuMasterProtocol>(),
        std::make_unique<MbusAsciiMasterProtocol>(),
        std::make_unique<MbusElamMasterProtocol>(),
        std::make_unique<CountingTcpMaster>(),
    };
    for (auto& master : masters) {
        int16_t registers[2] = {7, 7};
        check(!master->isOpen(), "a new master is closed");
        check(master->readHoldingRegisters(1, 1, registers, 2) == IllegalState, "a closed master refuses reads");
        check(master->setReplyTimeout(250) == Success && master->getReplyTimeout() == 250, "reply time-out");
        bool isIp = dynamic_cast<MbusIpClientBase*>(master.get()) != nullptr;
        bool isSerial = dynamic_cast<MbusSerialClientBase*>(master.get()) != nullptr;
        // Exactly one cast must succeed; both or neither fails. The casts work only if program and
        // library agree on the type information.
        check(isIp != isSerial, "dynamic_cast across the library boundary");
    }
    // Dereferencing the pointer makes typeid report the object's dynamic type, not
    // MbusMasterFunctions.
    check(typeid(*masters[0]) == typeid(MbusTcpMasterProtocol), "typeid of a library object");
    check(dynamic_cast<MbusTcpMasterProtocol*>(masters[7].get()) != nullptr, "subclass casts to its library base");
    check(masters[6]->maxSlaveAddress() == 2295, "virtual call into the library");

    // This cast is not checked at run time; it is right only because entry 0 was created as this
    // type.
    auto* tcp = static_cast<MbusTcpMasterProtocol*>(masters[0].get());
    check(tcp->getIpPort() == 502, "default MODBUS/TCP port");
    check(tcp->setIpPort(1502) == Success && tcp->getIpPort() == 1502, "setIpPort");

    ScriptedTransport own;
    int16_t pair[2] = {};
    // One retry allows two exchanges in all, which is the number the check below expects.
    check(own.setRetryCount(1) == Success && own.setRequestGap(1) == Success, "an own transport's settings");
    // Without this the read would be refused, as it is for the closed masters above.
    own.open = true;
    // Exchange 1 times out, exchange 2 delivers 4, 0, 1, 0, 2, and the pair becomes 1 and 2.
    check(own.readHoldingRegisters(1, 1, pair, 2) == Success && pair[0] == 1 && pair[1] == 2 && own.exchanges == 2,
        "an own transport on the engine's retries and request gap");

    check(std::strcmp(resultText(ReplyTimeout), "Reply time-out") == 0, "resultText");
    check(libraryVersion() != nullptr && *libraryVersion() != '\0', "libraryVersion");

    if (failures == 0) {
        std::printf("shared library link check passed (library %s)\n", libraryVersion());
    }
    return failures == 0 ? 0 : 1;
}
