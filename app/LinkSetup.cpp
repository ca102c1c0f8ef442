// SPDX-License-Identifier: MIT
#include "app/LinkSetup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/FrameTrace.h"
#include "app/MasterObject.h"
#include "app/RunConfig.h"
#include "app/SignalCleanup.h"
#include "app/TlsSettings.h"
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusTlsMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>
#include <kelvane/util/MbusResult.h>

namespace {

// Stored in theMaster at once, so the exit handler releases it whatever follows.
template <typename Master> Master* createMaster()
{
    Master* master = new Master();
    theMaster.reset(master);
    return master;
}

// True when the environment variable is set to exactly value; an absent
// variable, like any other value, leaves the tool as it is without it.
bool environmentIs(const char* name, const char* value)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::strcmp(text, value) == 0;
}

// KELVANE_TRACE=1: the frames on standard error.
void applyTraceSetting(MbusMasterFunctions& master)
{
    if (environmentIs("KELVANE_TRACE", "1"))
        installFrameTrace(master, runConfig.protocol == LinkProtocol::Ascii);
}

// KELVANE_ECHO=1: the adapter echoes each request. KELVANE_RS485=kernel: the
// driver switches RTS in RS-485 mode (-4).
void applySerialLineSettings(MbusSerialClientBase& master)
{
    if (environmentIs("KELVANE_ECHO", "1"))
        master.setEchoCheck(true);
    if (environmentIs("KELVANE_RS485", "kernel"))
        master.setRs485KernelControl(true);
}

// Every option in its all-slaves form; the tool never clears one.
void applySlaveOptions(MbusMasterFunctions& master)
{
    if (runConfig.bigEndianInts)
        master.setBigEndianInts();
    if (runConfig.bigEndianFloats)
        master.setBigEndianFloats();
    if (runConfig.enronMode)
        master.setEnronMode();
    if (runConfig.zeroBasedRefs)
        master.setZeroBasedRefs();
}

MbusSerialClientBase* createSerialMaster()
{
    if (runConfig.protocol == LinkProtocol::Ascii)
        return createMaster<MbusAsciiMasterProtocol>();
    return createMaster<MbusRtuMasterProtocol>();
}

MbusIpClientBase* createIpMaster()
{
    if (runConfig.protocol == LinkProtocol::Udp)
        return createMaster<MbusUdpMasterProtocol>();
    if (runConfig.protocol == LinkProtocol::RtuOverTcp)
        return createMaster<MbusRtuOverTcpMasterProtocol>();
    return createMaster<MbusTcpMasterProtocol>();
}

// The setters get values the command line has already bounded, on a closed
// link, so only the open result is judged.
MbusResult openSerialLink()
{
    MbusSerialClientBase* master = createSerialMaster();
    applySlaveOptions(*master);
    applyTraceSetting(*master);
    applySerialLineSettings(*master);
    // One attempt per transaction on a serial line.
    master->setRetryCount(0);
    // The poll rate acts as the gap between requests; the poll loop never sleeps.
    master->setRequestGap(runConfig.pollRateMs);
    master->setReplyTimeout(runConfig.timeoutMs);
    if (runConfig.rtsDelayMs > 0)
        master->setRs485Mode(runConfig.rtsDelayMs);
    installSignalCleanup(*master);
    return master->openPort(
        runConfig.portName, runConfig.baudRate, runConfig.dataBits, runConfig.stopBits, runConfig.parity);
}

MbusResult openIpLink()
{
    MbusTlsMasterProtocol* tls = usesTls(runConfig) ? createMaster<MbusTlsMasterProtocol>() : nullptr;
    MbusIpClientBase* master = tls != nullptr ? tls : createIpMaster();
    applySlaveOptions(*master);
    applyTraceSetting(*master);
    master->setRequestGap(runConfig.pollRateMs);
    master->setReplyTimeout(runConfig.timeoutMs);
    master->setIpPort(static_cast<uint16_t>(ipPortOf(runConfig)));
    if (tls == nullptr)
        return master->openHost(runConfig.portName);
    // The TLS master's own openHost keeps the host as the name to check.
    applyTlsSettings(*tls);
    return tls->openHost(runConfig.portName);
}

bool isSerialProtocol(LinkProtocol protocol)
{
    return protocol == LinkProtocol::Rtu || protocol == LinkProtocol::Ascii;
}

[[noreturn]] void failOpen(MbusResult result)
{
    if (result == IllegalArgument)
        std::fprintf(stderr, "Configuration setting not supported!\n");
    else if (result == ConnectError)
        std::fprintf(stderr, "Can't reach server/slave! Check TCP/IP and firewall settings.\n");
    else
        std::fprintf(stderr, "%s!\n", resultText(result));
    std::exit(1);
}

} // namespace

void setupLink()
{
    const MbusResult result = isSerialProtocol(runConfig.protocol) ? openSerialLink() : openIpLink();
    if (result != Success)
        failOpen(result);
}
