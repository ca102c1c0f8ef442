// SPDX-License-Identifier: MIT
// TlsLink in a build without OpenSSL (KELVANE_TLS off): it can be made and
// set up, but never connects.
#include <kelvane/ip/TlsLink.h>

TlsLink::TlsLink() = default;

TlsLink::~TlsLink() = default;

void TlsLink::useLibraryFile(const char* /*fileName*/)
{
}

void TlsLink::setFiles(const char* /*caFile*/, const char* /*certFile*/, const char* /*keyFile*/)
{
}

void TlsLink::setPeerName(const char* /*name*/)
{
}

MbusResult TlsLink::prepare()
{
    return IllegalArgument;
}

MbusResult TlsLink::connect(const IpAddressList& /*addresses*/, int /*timeoutMs*/)
{
    return IllegalArgument;
}

void TlsLink::close(int /*lingerMs*/)
{
}

void TlsLink::setTimeout(int timeoutMs)
{
    timeoutMs_ = timeoutMs;
}

MbusResult TlsLink::send(const uint8_t* /*bytes*/, int /*count*/)
{
    return IllegalState;
}

MbusResult TlsLink::receive(uint8_t* /*buffer*/, int /*minCount*/, int /*maxCount*/, int* /*received*/)
{
    return IllegalState;
}

MbusResult TlsLink::receiveMore(uint8_t* /*buffer*/, int /*minCount*/, int /*maxCount*/, int* /*received*/)
{
    return IllegalState;
}

MbusResult TlsLink::waitReadable(int /*waitMs*/)
{
    return IllegalState;
}

MbusResult TlsLink::receiveNow(uint8_t* /*buffer*/, int /*maxCount*/, int* /*received*/)
{
    return IllegalState;
}
