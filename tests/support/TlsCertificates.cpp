// SPDX-License-Identifier: MIT
#include "TlsCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ProcessRunner.h"

namespace {

// Makes a fresh temporary directory, has a shell script fill it with certificates and hands out
// paths inside it. The first path request pays for the script, later ones only join strings, and
// the tree is removed at normal exit.
class CertificateDirectory {
public:
    CertificateDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kelvane-tls-XXXXXX";
        // mkdtemp writes the chosen name over the X's, hence the writable buffer.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        const ProcessResult made =
            runProcess({"/bin/sh", std::string(KELVANE_SOURCE_DIR) + "/tests/support/make_tls_certs.sh", dir}, 60000);
        if (made.exitStatus != 0)
            throw std::runtime_error("make_tls_certs.sh failed: " + made.err);
    }
    ~CertificateDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string dir;
};

} // namespace

std::string TlsCertificates::path(const std::string& name)
{
    static const CertificateDirectory directory;
    return directory.dir + "/" + name;
}
