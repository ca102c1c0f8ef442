// SPDX-License-Identifier: MIT
// A TLS link whose OpenSSL cannot be loaded: not found, not a library, or a
// library without OpenSSL's functions. It refuses to connect with its own
// result, before any socket, and nothing else breaks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/TlsPeer.h"
#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/TlsLink.h>
#include <kelvane/util/Deadline.h>

namespace {

struct LibraryCase {
    const char* name;
    std::string file;
};

void PrintTo(const LibraryCase& library, std::ostream* out)
{
    *out << library.name;
}

class TlsLibraryUnavailableTest : public ::testing::TestWithParam<LibraryCase> {
protected:
    void SetUp() override
    {
        if (!TlsPeer::builtIn())
            GTEST_SKIP() << "built without TLS";
        Deadline::selectClock();
    }
};

TEST_P(TlsLibraryUnavailableTest, ConnectFailsCleanlyBeforeAnySocket)
{
    TlsLink link;
    link.useLibraryFile(GetParam().file.c_str());
    link.setPeerName("localhost");
    EXPECT_EQ(TlsLibraryUnavailable, link.prepare());

    // Port 1 on loopback refuses: a connection attempt would give ConnectError.
    IpAddressList addresses;
    ASSERT_TRUE(addresses.resolve("127.0.0.1", 1, SOCK_STREAM));
    EXPECT_EQ(TlsLibraryUnavailable, link.connect(addresses, 500));
    EXPECT_FALSE(link.isOpen());
    const uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
    EXPECT_EQ(IllegalState, link.send(request, sizeof request));
    link.close(0);
    EXPECT_EQ(TlsLibraryUnavailable, link.prepare());
}

INSTANTIATE_TEST_SUITE_P(Libraries, TlsLibraryUnavailableTest,
    ::testing::Values(LibraryCase{"NotFound", "libkelvane-no-such-library.so.3"},
        LibraryCase{"NotALibrary", std::string(KELVANE_SOURCE_DIR) + "/LICENSE"},
        LibraryCase{"WithoutOpenSsl", "libc.so.6"}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

} // namespace
