// SPDX-License-Identifier: MIT
#include <kelvane/flat/MbusMasterFlat.h>

#include <climits>
#include <new>

#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusIpClientBase.h>
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusTlsMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>
#include <kelvane/master/MbusMasterFunctions.h>
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusElamMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>
#include <kelvane/serial/MbusSerialClientBase.h>

// Implements the C interface over the C++ master classes. A create function builds one concrete
// master and hands out its MbusMasterFunctions base pointer as an opaque handle; later calls turn
// the handle back into that pointer and forward to a member. Functions for one family of links
// first ask dynamic_cast whether the object belongs to it. A null handle is caught before any
// member runs: result functions give IllegalState, getters 0, and the rest do nothing. The file
// holds no state of its own; settings, counters and the link live in the object behind the handle,
// which exists until mbusMasterDestroy().
static_assert(MbusElamMasterProtocol::MaxBlockWords <= MbusMasterFunctions::MaxRegisterBlockWords,
    "32-bit reads stage every register block an override can read");

namespace {

// A handle is always the MbusMasterFunctions base pointer of its object, so
// the way back is a plain reinterpretation and the family is told by dynamic_cast.
MbusMasterFunctions* masterOf(MbusMasterHandle handle)
{
    // The cast checks neither null nor type. A null handle stays a null pointer, so callers that
    // go on to use a member must test the handle first; a handle that did not come from
    // handleOf(), or was already destroyed, gives undefined behaviour.
    return reinterpret_cast<MbusMasterFunctions*>(handle);
}

// Takes the base pointer, not the concrete type, so that the implicit conversion at the call
// adjusts the address where a class has several bases. Casting a concrete pointer straight to a
// handle would skip that adjustment and masterOf() could then point at the wrong subobject.
MbusMasterHandle handleOf(MbusMasterFunctions* master)
{
    return reinterpret_cast<MbusMasterHandle>(master);
}

// Shared body of the create functions. Master must convert implicitly to MbusMasterFunctions*, and
// its default constructor must be usable. Both ways of failing end in a null handle, so the caller
// has a single test to make.
template <typename Master> MbusMasterHandle create()
{
    // The nothrow form covers only the allocation of the object itself, which then yields null. An
    // exception from the constructor, such as a failed allocation inside it, still propagates; it
    // is caught here because the noexcept create functions would otherwise end the process.
    try {
        return handleOf(new (std::nothrow) Master());
    } catch (...) {
        return nullptr;
    }
}

// Gives null when the object is not an IP master. It also gives null for a null handle, so callers
// test the handle beforehand; otherwise a missing object would be reported as IllegalArgument
// rather than IllegalState.
MbusIpClientBase* ipMasterOf(MbusMasterHandle handle)
{
    // A dynamic_cast rather than a static one, since the handle carries no static type: it looks
    // at the real object and also finds the right subobject if the IP base is not at the same
    // address as MbusMasterFunctions.
    return dynamic_cast<MbusIpClientBase*>(masterOf(handle));
}

// Accepts MbusTcpMasterProtocol and classes derived from it, so the inheritance tree decides which
// handles may send device commands. Changing a base class changes that set without any edit here.
MbusTcpMasterProtocol* tcpMasterOf(MbusMasterHandle handle)
{
    return dynamic_cast<MbusTcpMasterProtocol*>(masterOf(handle));
}

MbusTlsMasterProtocol* tlsMasterOf(MbusMasterHandle handle)
{
    return dynamic_cast<MbusTlsMasterProtocol*>(masterOf(handle));
}

// The serial counterpart of ipMasterOf(), with the same null result for another family. It guards
// the port, RS-485 and echo settings.
MbusSerialClientBase* serialMasterOf(MbusMasterHandle handle)
{
    return dynamic_cast<MbusSerialClientBase*>(masterOf(handle));
}

} // namespace

extern "C" {

// ---- Creation and destruction ----

MbusMasterHandle mbusMasterCreateRtu(void) noexcept
{
    // The concrete type is chosen here once and for all. After this the handle type is the same
    // for all protocols, and only dynamic_cast can tell them apart.
    return create<MbusRtuMasterProtocol>();
}
MbusMasterHandle mbusMasterCreateAscii(void) noexcept
{
    return create<MbusAsciiMasterProtocol>();
}
MbusMasterHandle mbusMasterCreateElam(void) noexcept
{
    return create<MbusElamMasterProtocol>();
}
MbusMasterHandle mbusMasterCreateTcp(void) noexcept
{
    return create<MbusTcpMasterProtocol>();
}
MbusMasterHandle mbusMasterCreateRtuOverTcp(void) noexcept
{
    return create<MbusRtuOverTcpMasterProtocol>();
}
MbusMasterHandle mbusMasterCreateAsciiOverTcp(void) noexcept
{
    return create<MbusAsciiOverTcpMasterProtocol>();
}
MbusMasterHandle mbusMasterCreateUdp(void) noexcept
{
    return create<MbusUdpMasterProtocol>();
}
MbusMasterHandle mbusMasterCreateTls(void) noexcept
{
    return create<MbusTlsMasterProtocol>();
}

// Ends the life of the handle. Copies of it held elsewhere dangle afterwards, and nothing can
// detect their later use.
void mbusMasterDestroy(MbusMasterHandle handle) noexcept
{
    // No null test is needed because deleting a null pointer does nothing. The delete goes through
    // the base pointer, so it relies on the virtual destructor of MbusMasterFunctions to run the
    // concrete class's cleanup.
    delete masterOf(handle);
}

// ---- Bit and register functions ----

int mbusMasterReadCoils(MbusMasterHandle handle, int slave, int startRef, int* values, int count) noexcept
{
    // Tested before anything else, so values is left untouched for a null handle. The same guard
    // opens the other functions that return a result.
    if (handle == nullptr)
        return IllegalState;
    // References, ranges and the array pointer are passed on unchecked; the member judges them.
    // Its MbusResult converts to the int that C callers see, so a new result code needs no change
    // here.
    return masterOf(handle)->readCoils(slave, startRef, values, count);
}

int mbusMasterReadDiscreteInputs(MbusMasterHandle handle, int slave, int startRef, int* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readDiscreteInputs(slave, startRef, values, count);
}

int mbusMasterWriteSingleCoil(MbusMasterHandle handle, int slave, int ref, int value) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // The int is passed on as it came, without being reduced to 0 or 1 here; the interface
    // promises that any non-zero value means ON, and the member has to keep that.
    return masterOf(handle)->writeSingleCoil(slave, ref, value);
}

int mbusMasterWriteMultipleCoils(
    MbusMasterHandle handle, int slave, int startRef, const int* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->writeMultipleCoils(slave, startRef, values, count);
}

int mbusMasterReadHoldingRegisters(
    MbusMasterHandle handle, int slave, int startRef, int16_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readHoldingRegisters(slave, startRef, values, count);
}

int mbusMasterReadInputRegisters(MbusMasterHandle handle, int slave, int startRef, int16_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readInputRegisters(slave, startRef, values, count);
}

int mbusMasterWriteSingleRegister(MbusMasterHandle handle, int slave, int ref, int16_t value) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->writeSingleRegister(slave, ref, value);
}

int mbusMasterWriteMultipleRegisters(
    MbusMasterHandle handle, int slave, int startRef, const int16_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->writeMultipleRegisters(slave, startRef, values, count);
}

// The masks are signed to match the register type, so patterns with the top bit set are negative.
// To set bit 0 and keep the rest, andMask is -2 (0xFFFE) and orMask is 1.
int mbusMasterMaskWriteRegister(MbusMasterHandle handle, int slave, int ref, int16_t andMask, int16_t orMask) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->maskWriteRegister(slave, ref, andMask, orMask);
}

// The parameters list the read part first, but in function code 23 the slave performs the write
// before the read. Where the two ranges overlap, readValues therefore shows the newly written
// registers.
int mbusMasterReadWriteMultipleRegisters(MbusMasterHandle handle, int slave, int readRef, int16_t* readValues,
    int readCount, int writeRef, const int16_t* writeValues, int writeCount) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readWriteMultipleRegisters(
        slave, readRef, readValues, readCount, writeRef, writeValues, writeCount);
}

// ---- 32-bit values ----

int mbusMasterReadHoldingInt32(MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // count is in 32-bit values, not registers. With two registers a value, the documented maximum
    // of 62 needs 124 registers and fits a 125-register read, while 63 would need 126.
    return masterOf(handle)->readHoldingInt32(slave, startRef, values, count);
}

int mbusMasterReadInputInt32(MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readInputInt32(slave, startRef, values, count);
}

int mbusMasterWriteHoldingInt32(
    MbusMasterHandle handle, int slave, int startRef, const int32_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // A write carries fewer registers than a read: 61 values take 122 of the 123 allowed, and 62
    // would take 124. Code that reads a full block of 62 values must therefore split it to write
    // it back.
    return masterOf(handle)->writeHoldingInt32(slave, startRef, values, count);
}

int mbusMasterReadHoldingFloat32(MbusMasterHandle handle, int slave, int startRef, float* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readHoldingFloat32(slave, startRef, values, count);
}

int mbusMasterReadInputFloat32(MbusMasterHandle handle, int slave, int startRef, float* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readInputFloat32(slave, startRef, values, count);
}

int mbusMasterWriteHoldingFloat32(
    MbusMasterHandle handle, int slave, int startRef, const float* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->writeHoldingFloat32(slave, startRef, values, count);
}

int mbusMasterReadHoldingMod10k(MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // Each value is rebuilt as high * 10000 + low from two registers, so 123456 travels as 12 and
    // 3456. It shares int32_t with the Int32 calls, and the compiler cannot notice if the wrong
    // one is used.
    return masterOf(handle)->readHoldingMod10k(slave, startRef, values, count);
}

int mbusMasterReadInputMod10k(MbusMasterHandle handle, int slave, int startRef, int32_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readInputMod10k(slave, startRef, values, count);
}

int mbusMasterWriteHoldingMod10k(
    MbusMasterHandle handle, int slave, int startRef, const int32_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // The range is narrower than int32_t because the high part must fit a signed register: the
    // largest value is 32767 * 10000 + 9999 = 327679999. The value check is left to the member.
    return masterOf(handle)->writeHoldingMod10k(slave, startRef, values, count);
}

// ---- Diagnostics and raw calls ----

int mbusMasterReadExceptionStatus(MbusMasterHandle handle, int slave, unsigned char* status) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readExceptionStatus(slave, status);
}

int mbusMasterReturnQueryData(
    MbusMasterHandle handle, int slave, const unsigned char* queryData, unsigned char* echoData, int len) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // len serves both arrays: queryData must provide that many bytes and echoData must have room
    // for as many.
    return masterOf(handle)->returnQueryData(slave, queryData, echoData, len);
}

int mbusMasterRestartCommunicationsOption(MbusMasterHandle handle, int slave, int clearEventLog) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->restartCommunicationsOption(slave, clearEventLog);
}

// Bridges int lengths on the C side and size_t lengths in the member. replyLen works both ways:
// its entry value is the capacity of replyData and the expected size, and its exit value is the
// number delivered.
int mbusMasterCustomFunction(MbusMasterHandle handle, int slave, int functionCode, const unsigned char* requestData,
    int requestLen, unsigned char* replyData, int* replyLen) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // Must come before *replyLen is read as a size: a negative capacity would turn into a huge one
    // and lift the bound on writes to replyData. Returning here leaves both outputs untouched.
    if (replyLen == nullptr || *replyLen < 0)
        return IllegalArgument;
    // Widened with its sign: a negative request length becomes huge and is refused by the member.
    const size_t requestSize = static_cast<size_t>(static_cast<ptrdiff_t>(requestLen));
    // A local copy is needed because the member takes a size_t*, which may be wider than int;
    // passing the caller's pointer through a cast could overwrite memory beside it.
    size_t replySize = static_cast<size_t>(*replyLen);
    const MbusResult result =
        masterOf(handle)->customFunction(slave, functionCode, requestData, requestSize, replyData, &replySize);
    // At most the entry value, which was an int.
    *replyLen = replySize <= static_cast<size_t>(INT_MAX) ? static_cast<int>(replySize) : 0;
    // Returned only after *replyLen has been updated, so the length is stored for a failed call
    // too and the caller never keeps the stale capacity as a received length.
    return result;
}

// ---- Event counters, slave id, file records, FIFO, device identification ----

int mbusMasterGetCommEventCounter(MbusMasterHandle handle, int slave, int* status, int* eventCount) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->getCommEventCounter(slave, status, eventCount);
}

int mbusMasterGetCommEventLog(MbusMasterHandle handle, int slave, int* status, int* eventCount, int* messageCount,
    uint8_t* events, int maxEvents, int* eventLen) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // maxEvents bounds what may be stored in events, while eventLen reports how much was. The
    // caller must read only the first *eventLen bytes, whatever the capacity.
    return masterOf(handle)->getCommEventLog(slave, status, eventCount, messageCount, events, maxEvents, eventLen);
}

int mbusMasterReportSlaveId(MbusMasterHandle handle, int slave, uint8_t* data, int maxLen, int* len) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->reportSlaveId(slave, data, maxLen, len);
}

int mbusMasterReadFileRecord(
    MbusMasterHandle handle, int slave, int fileNumber, int recordNumber, int16_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readFileRecord(slave, fileNumber, recordNumber, values, count);
}

int mbusMasterWriteFileRecord(
    MbusMasterHandle handle, int slave, int fileNumber, int recordNumber, const int16_t* values, int count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // values holds count registers and is only read. recordNumber and count are limited together:
    // with a sum of at most 10000, record 9999 can be written with a count of 1 only.
    return masterOf(handle)->writeFileRecord(slave, fileNumber, recordNumber, values, count);
}

int mbusMasterReadFifoQueue(
    MbusMasterHandle handle, int slave, int fifoAddress, int16_t* values, int maxCount, int* count) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    return masterOf(handle)->readFifoQueue(slave, fifoAddress, values, maxCount, count);
}

int mbusMasterReadDeviceIdentification(MbusMasterHandle handle, int slave, int readDeviceIdCode, int objectId,
    MbusDeviceIdObject* objects, int maxObjects, int* objectCount) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // maxObjects counts entries of objects, not bytes. One call may run several exchanges with the
    // slave, so it can block for many reply time-outs, unlike the single-exchange functions.
    return masterOf(handle)->readDeviceIdentification(
        slave, readDeviceIdCode, objectId, objects, maxObjects, objectCount);
}

// ---- Configuration ----

int mbusMasterSetReplyTimeout(MbusMasterHandle handle, int ms) noexcept
{
    // The member's result is passed on, so the caller can tell a missing object or an open link
    // (both IllegalState) from a value out of range (IllegalArgument).
    return handle == nullptr ? IllegalState : masterOf(handle)->setReplyTimeout(ms);
}

int mbusMasterGetReplyTimeout(MbusMasterHandle handle) noexcept
{
    // The valid range starts at 1 ms, so 0 can only mean a null handle here. For the request gap
    // and the retry count 0 is an ordinary setting, and the same answer is ambiguous.
    return handle == nullptr ? 0 : masterOf(handle)->getReplyTimeout();
}

int mbusMasterSetRequestGap(MbusMasterHandle handle, int ms) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->setRequestGap(ms);
}

int mbusMasterGetRequestGap(MbusMasterHandle handle) noexcept
{
    return handle == nullptr ? 0 : masterOf(handle)->getRequestGap();
}

int mbusMasterSetRetryCount(MbusMasterHandle handle, int retries) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->setRetryCount(retries);
}

int mbusMasterGetRetryCount(MbusMasterHandle handle) noexcept
{
    return handle == nullptr ? 0 : masterOf(handle)->getRetryCount();
}

int mbusMasterSetTraceFunction(MbusMasterHandle handle, MbusTraceFunction function, void* context) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    // The context pointer is only forwarded; nothing here copies or frees what it points to, so it
    // has to stay valid for as long as the trace function may be called with it.
    masterOf(handle)->setTraceFunction(function, context);
    // The member yields no result, so a fixed Success is given. It says only that there was a
    // master to receive the setting.
    return Success;
}

uint64_t mbusMasterGetRequestCount(MbusMasterHandle handle) noexcept
{
    // A null handle looks the same as a master that has sent nothing; callers who need the
    // difference must test the handle themselves.
    return handle == nullptr ? 0 : masterOf(handle)->getRequestCount();
}

void mbusMasterResetRequestCount(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->resetRequestCount();
}

uint64_t mbusMasterGetSuccessCount(MbusMasterHandle handle) noexcept
{
    return handle == nullptr ? 0 : masterOf(handle)->getSuccessCount();
}

void mbusMasterResetSuccessCount(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->resetSuccessCount();
}

// ---- Per-slave options ----

void mbusMasterSetBigEndianIntsAll(MbusMasterHandle handle) noexcept
{
    // The overload without a slave number covers the whole table. The function returns nothing, so
    // a null handle goes unnoticed, whereas the single-slave form below reports it.
    if (handle != nullptr)
        masterOf(handle)->setBigEndianInts();
}

void mbusMasterClearBigEndianIntsAll(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->clearBigEndianInts();
}

void mbusMasterClearBigEndianFloatsAll(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->clearBigEndianFloats();
}

void mbusMasterSetBigEndianFloatsAll(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->setBigEndianFloats();
}

void mbusMasterClearEnronModeAll(MbusMasterHandle handle) noexcept
{
    // According to the header this clears the two word-order options as well. A caller who wants
    // big-endian ints or floats without Enron mode must therefore set them after this call, not
    // before.
    if (handle != nullptr)
        masterOf(handle)->clearEnronMode();
}

void mbusMasterSetEnronModeAll(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->setEnronMode();
}

void mbusMasterClearZeroBasedRefsAll(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->clearZeroBasedRefs();
}

void mbusMasterSetZeroBasedRefsAll(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->setZeroBasedRefs();
}

int mbusMasterSetBigEndianInts(MbusMasterHandle handle, int slave) noexcept
{
    // The slave argument selects the single-slave overload, which has a result because the address
    // can be out of range. Dropping the argument would still name a valid member, but one that
    // changes all slaves.
    return handle == nullptr ? IllegalState : masterOf(handle)->setBigEndianInts(slave);
}

int mbusMasterClearBigEndianInts(MbusMasterHandle handle, int slave) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->clearBigEndianInts(slave);
}

int mbusMasterClearBigEndianFloats(MbusMasterHandle handle, int slave) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->clearBigEndianFloats(slave);
}

int mbusMasterSetBigEndianFloats(MbusMasterHandle handle, int slave) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->setBigEndianFloats(slave);
}

int mbusMasterClearEnronMode(MbusMasterHandle handle, int slave) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->clearEnronMode(slave);
}

int mbusMasterSetEnronMode(MbusMasterHandle handle, int slave) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->setEnronMode(slave);
}

int mbusMasterClearZeroBasedRefs(MbusMasterHandle handle, int slave) noexcept
{
    return handle == nullptr ? IllegalState : masterOf(handle)->clearZeroBasedRefs(slave);
}

int mbusMasterSetZeroBasedRefs(MbusMasterHandle handle, int slave) noexcept
{
    // Changes how later references to this slave are read: holding register reference 1 means
    // address 0 by default but address 1 with the option set. Code sharing the handle must agree
    // on it.
    return handle == nullptr ? IllegalState : masterOf(handle)->setZeroBasedRefs(slave);
}

// ---- Link ----

void mbusMasterCloseLink(MbusMasterHandle handle) noexcept
{
    if (handle != nullptr)
        masterOf(handle)->closeLink();
}

int mbusMasterIsOpen(MbusMasterHandle handle) noexcept
{
    // The && binds tighter than the conditional, so the null test and isOpen() together choose
    // between 1 and 0, and isOpen() is not reached for a null handle.
    return handle != nullptr && masterOf(handle)->isOpen() ? 1 : 0;
}

// Picks the openHost() to run by the real type of the master. The answers come in order:
// IllegalState without an object, IllegalArgument for another family or a null host, then the
// result of the open itself.
int mbusMasterOpenHost(MbusMasterHandle handle, const char* host) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusIpClientBase* master = ipMasterOf(handle);
    if (master == nullptr || host == nullptr)
        return IllegalArgument;
    // The TLS master keeps the host as the name its slave's certificate must carry.
    MbusTlsMasterProtocol* tls = tlsMasterOf(handle);
    // The TLS case is tested first and called through its own type, so that the host name reaches
    // the certificate check as well as the connection.
    return tls != nullptr ? tls->openHost(host) : master->openHost(host);
}

int mbusMasterSetIpPort(MbusMasterHandle handle, uint16_t port) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusIpClientBase* master = ipMasterOf(handle);
    return master == nullptr ? IllegalArgument : master->setIpPort(port);
}

// The return type has no room for a result code, so a null handle and a serial handle both give 0.
uint16_t mbusMasterGetIpPort(MbusMasterHandle handle) noexcept
{
    if (handle == nullptr)
        return 0;
    const MbusIpClientBase* master = ipMasterOf(handle);
    return master == nullptr ? 0 : master->getIpPort();
}

int mbusMasterSetTlsFiles(
    MbusMasterHandle handle, const char* caFile, const char* certFile, const char* keyFile) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusTlsMasterProtocol* master = tlsMasterOf(handle);
    // The three paths are passed on without a null test because null is meaningful for them: the
    // system's store for caFile, no certificate for certFile. The same holds for the name in
    // mbusMasterSetTlsServerName().
    return master == nullptr ? IllegalArgument : master->setTlsFiles(caFile, certFile, keyFile);
}

int mbusMasterSetTlsServerName(MbusMasterHandle handle, const char* name) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusTlsMasterProtocol* master = tlsMasterOf(handle);
    return master == nullptr ? IllegalArgument : master->setTlsServerName(name);
}

int mbusMasterSendDeviceCommand(MbusMasterHandle handle, const char* command, char* answer) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusTcpMasterProtocol* master = tcpMasterOf(handle);
    // Only null can be caught here, as the call has no parameter for the size of answer. The
    // caller must supply the 256 bytes the interface asks for.
    if (master == nullptr || command == nullptr || answer == nullptr)
        return IllegalArgument;
    return master->sendDeviceCommand(command, answer);
}

int mbusMasterOpenPort(
    MbusMasterHandle handle, const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusSerialClientBase* master = serialMasterOf(handle);
    if (master == nullptr || portName == nullptr)
        return IllegalArgument;
    // Line settings are not examined here. IllegalArgument from this call can thus mean a refused
    // setting with the port already open, so mbusMasterIsOpen() tells whether to close it before
    // another try.
    return master->openPort(portName, baudRate, dataBits, stopBits, parity);
}

int mbusMasterSetRs485Mode(MbusMasterHandle handle, int rtsDelay) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusSerialClientBase* master = serialMasterOf(handle);
    // rtsDelay is both switch and duration: 0 turns the mode off, while 5 turns it on with RTS
    // held for 5 ms.
    return master == nullptr ? IllegalArgument : master->setRs485Mode(rtsDelay);
}

int mbusMasterSetRs485KernelControl(MbusMasterHandle handle, int on) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusSerialClientBase* master = serialMasterOf(handle);
    // C has no common bool in this interface, so any non-zero int is reduced to true; 2 and -1
    // switch it on just like 1.
    return master == nullptr ? IllegalArgument : master->setRs485KernelControl(on != 0);
}

int mbusMasterSetEchoCheck(MbusMasterHandle handle, int on) noexcept
{
    if (handle == nullptr)
        return IllegalState;
    MbusSerialClientBase* master = serialMasterOf(handle);
    // Written as a separate test, unlike the setters above, because setEchoCheck() returns nothing
    // to pass on. Success therefore means only that the handle was a serial one.
    if (master == nullptr)
        return IllegalArgument;
    master->setEchoCheck(on != 0);
    return Success;
}

// mbusMasterLibraryVersion() and mbusMasterResultText() are defined beside the
// version and the texts (MbusMasterFunctions.cpp, MbusResult.cpp).

} // extern "C"
