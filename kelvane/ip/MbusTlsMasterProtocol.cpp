// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusTlsMasterProtocol.h>

#include <kelvane/ip/TlsLink.h>

// Runs the TCP master over a TlsLink that the base class owns, while tls keeps a typed pointer to
// the same object. The setters hand files and name to the link while it is closed; openHost()
// prepares the link, settles the name to check and leaves connecting to the base. A transaction
// that ends in ConnectionClosed only marks the reconnect.
MbusTlsMasterProtocol::MbusTlsMasterProtocol()
    : MbusTlsMasterProtocol(std::make_unique<TlsLink>())
{
}

// tls is taken from the base's link, set by then, because ownLink has already been moved from.
MbusTlsMasterProtocol::MbusTlsMasterProtocol(std::unique_ptr<TlsLink> ownLink)
    : MbusTcpMasterProtocol(std::move(ownLink))
    , tls(static_cast<TlsLink*>(link.get()))
{
    port = 802;
}

MbusTlsMasterProtocol::~MbusTlsMasterProtocol() = default;

MbusResult MbusTlsMasterProtocol::setTlsFiles(const char* caFile, const char* certFile, const char* keyFile)
{
    if (isOpen())
        return IllegalState;
    tls->setFiles(caFile, certFile, keyFile);
    return Success;
}

MbusResult MbusTlsMasterProtocol::setTlsServerName(const char* name)
{
    if (isOpen())
        return IllegalState;
    // An empty name counts as none, so openHost() falls back to the host.
    serverNameSet = name != nullptr && name[0] != '\0';
    tls->setPeerName(name);
    return Success;
}

MbusResult MbusTlsMasterProtocol::openHost(const char* host)
{
    if (host == nullptr)
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    const MbusResult prepared = tls->prepare();
    if (prepared != Success)
        return prepared;
    // serverNameSet stays false here, so the next openHost() replaces this host's name with its
    // own.
    if (!serverNameSet)
        tls->setPeerName(host);
    return MbusTcpMasterProtocol::openHost(host);
}

MbusResult MbusTlsMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    const MbusResult result = runExchange(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
    // The kept session makes the new connection cheap; the next transaction opens it.
    if (result == ConnectionClosed)
        reconnectPending = 1;
    return result;
}

int MbusTlsMasterProtocol::fullHandshakes() const
{
    return tls->fullHandshakes();
}

int MbusTlsMasterProtocol::resumedHandshakes() const
{
    return tls->resumedHandshakes();
}
