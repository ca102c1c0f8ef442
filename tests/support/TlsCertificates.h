// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The certificates of the TLS tests, made once per test process with the
// openssl command (make_tls_certs.sh, which lists them) in a temporary
// directory removed at exit.
//
//     master.setTlsFiles(TlsCertificates::path("ca.pem").c_str(), ...);
class TlsCertificates {
public:
    // The file name in the certificate directory, made on the first call.
    static std::string path(const std::string& name);
};
