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
        return MbusTcpMasterProtocol::transact(
            slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
    }
    int calls = 0;
};

} // namespace

int main()
{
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
        check(isIp != isSerial, "dynamic_cast across the library boundary");
    }
    check(typeid(*masters[0]) == typeid(MbusTcpMasterProtocol), "typeid of a library object");
    check(dynamic_cast<MbusTcpMasterProtocol*>(masters[7].get()) != nullptr, "subclass casts to its library base");
    check(masters[6]->maxSlaveAddress() == 2295, "virtual call into the library");

    auto* tcp = static_cast<MbusTcpMasterProtocol*>(masters[0].get());
    check(tcp->getIpPort() == 502, "default MODBUS/TCP port");
    check(tcp->setIpPort(1502) == Success && tcp->getIpPort() == 1502, "setIpPort");

    check(std::strcmp(resultText(ReplyTimeout), "Reply time-out") == 0, "resultText");
    check(libraryVersion() != nullptr && *libraryVersion() != '\0', "libraryVersion");

    if (failures == 0) {
        std::printf("shared library link check passed (library %s)\n", libraryVersion());
    }
    return failures == 0 ? 0 : 1;
}
