// SPDX-License-Identifier: MIT
// What the dynamic loader maps at every start of the tool or of a program on
// the shared library: not OpenSSL, which only a TLS connection loads. Mapping
// and relocating libcrypto made a one-shot poll twice as slow.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The libraries a file names as needed (readelf -d: "... (NEEDED) Shared library: [libc.so.6]").
std::vector<std::string> neededLibraries(const std::string& file, int* status)
{
    std::string out;
    FILE* pipe = popen(("readelf -d '" + file + "'").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return {};
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;

    std::vector<std::string> needed;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.find('[');
        const size_t close = line.rfind(']');
        if (line.find("(NEEDED)") != std::string::npos && open != std::string::npos && close > open)
            needed.push_back(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

TEST(DynamicDependenciesTest, NeitherTheLibraryNorTheToolNeedsOpenSsl)
{
    for (const char* file : {KELVANE_SHARED_LIBRARY, KELVANE_BINARY}) {
        int status = 0;
        const std::vector<std::string> needed = neededLibraries(file, &status);
        ASSERT_EQ(0, status) << "readelf -d " << file;
        // Every one of them needs the C library: the list was read.
        EXPECT_NE(needed.end(), std::find(needed.begin(), needed.end(), "libc.so.6")) << file;
        for (const std::string& library : needed) {
            EXPECT_EQ(std::string::npos, library.find("libssl")) << file << " needs " << library;
            EXPECT_EQ(std::string::npos, library.find("libcrypto")) << file << " needs " << library;
        }
    }
}

} // namespace
