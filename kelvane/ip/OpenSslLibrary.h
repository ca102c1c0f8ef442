// SPDX-License-Identifier: MIT
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

/// The OpenSSL functions TlsLink calls, found in the loaded library. Each
/// member has OpenSSL's name and the type its headers declare. Where OpenSSL
/// offers a macro (SSL_set_app_data, SSL_CTX_set_read_ahead,
/// BIO_set_retry_read ...), the caller uses the function the macro expands to.
struct OpenSslFunctions {
    // libcrypto
    decltype(&::BIO_get_new_index) BIO_get_new_index = nullptr;
    decltype(&::BIO_meth_new) BIO_meth_new = nullptr;
    decltype(&::BIO_meth_free) BIO_meth_free = nullptr;
    decltype(&::BIO_meth_set_read) BIO_meth_set_read = nullptr;
    decltype(&::BIO_meth_set_write) BIO_meth_set_write = nullptr;
    decltype(&::BIO_meth_set_ctrl) BIO_meth_set_ctrl = nullptr;
    decltype(&::BIO_new) BIO_new = nullptr;
    decltype(&::BIO_set_data) BIO_set_data = nullptr;
    decltype(&::BIO_get_data) BIO_get_data = nullptr;
    decltype(&::BIO_set_init) BIO_set_init = nullptr;
    decltype(&::BIO_set_flags) BIO_set_flags = nullptr;
    decltype(&::BIO_clear_flags) BIO_clear_flags = nullptr;
    decltype(&::ERR_clear_error) ERR_clear_error = nullptr;
    decltype(&::X509_VERIFY_PARAM_set1_ip_asc) X509_VERIFY_PARAM_set1_ip_asc = nullptr;
    // libssl
    decltype(&::TLS_client_method) TLS_client_method = nullptr;
    decltype(&::SSL_CTX_new) SSL_CTX_new = nullptr;
    decltype(&::SSL_CTX_free) SSL_CTX_free = nullptr;
    decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl = nullptr;
    decltype(&::SSL_CTX_set_options) SSL_CTX_set_options = nullptr;
    decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify = nullptr;
    decltype(&::SSL_CTX_sess_set_new_cb) SSL_CTX_sess_set_new_cb = nullptr;
    decltype(&::SSL_CTX_set_cert_cb) SSL_CTX_set_cert_cb = nullptr;
    decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths = nullptr;
    decltype(&::SSL_CTX_load_verify_locations) SSL_CTX_load_verify_locations = nullptr;
    decltype(&::SSL_CTX_use_certificate_chain_file) SSL_CTX_use_certificate_chain_file = nullptr;
    decltype(&::SSL_CTX_use_PrivateKey_file) SSL_CTX_use_PrivateKey_file = nullptr;
    decltype(&::SSL_CTX_check_private_key) SSL_CTX_check_private_key = nullptr;
    decltype(&::SSL_new) SSL_new = nullptr;
    decltype(&::SSL_free) SSL_free = nullptr;
    decltype(&::SSL_ctrl) SSL_ctrl = nullptr;
    decltype(&::SSL_set_bio) SSL_set_bio = nullptr;
    decltype(&::SSL_set_ex_data) SSL_set_ex_data = nullptr;
    decltype(&::SSL_get_ex_data) SSL_get_ex_data = nullptr;
    decltype(&::SSL_get0_param) SSL_get0_param = nullptr;
    decltype(&::SSL_set_hostflags) SSL_set_hostflags = nullptr;
    decltype(&::SSL_set1_host) SSL_set1_host = nullptr;
    decltype(&::SSL_set_session) SSL_set_session = nullptr;
    decltype(&::SSL_SESSION_free) SSL_SESSION_free = nullptr;
    decltype(&::SSL_connect) SSL_connect = nullptr;
    decltype(&::SSL_get_error) SSL_get_error = nullptr;
    decltype(&::SSL_session_reused) SSL_session_reused = nullptr;
    decltype(&::SSL_version) SSL_version = nullptr;
    decltype(&::SSL_get_verify_result) SSL_get_verify_result = nullptr;
    decltype(&::SSL_is_init_finished) SSL_is_init_finished = nullptr;
    decltype(&::SSL_shutdown) SSL_shutdown = nullptr;
    decltype(&::SSL_set_shutdown) SSL_set_shutdown = nullptr;
    decltype(&::SSL_read) SSL_read = nullptr;
    decltype(&::SSL_peek) SSL_peek = nullptr;
    decltype(&::SSL_write) SSL_write = nullptr;
    decltype(&::SSL_pending) SSL_pending = nullptr;
};

/// OpenSSL 3, loaded when the first TLS link is prepared rather than by the
/// dynamic loader at every start of a program that links this library: mapping
/// and relocating libcrypto made a one-shot poll of the tool take twice as long.
///
/// A library once loaded stays loaded: OpenSSL cleans up in an exit handler of
/// its own, which must still be there when the program ends.
class OpenSslLibrary {
public:
    /// libssl.so.3 (and libcrypto.so.3 with it), loaded by the first call from
    /// any thread; every later call returns the same.
    static const OpenSslLibrary& standard();

    /// Loads fileName as dlopen finds it and looks up every function.
    explicit OpenSslLibrary(const char* fileName);
    OpenSslLibrary(const OpenSslLibrary&) = delete;
    OpenSslLibrary& operator=(const OpenSslLibrary&) = delete;

    /// The functions, or null when the file did not load or lacks one of them.
    const OpenSslFunctions* functions() const { return complete_ ? &functions_ : nullptr; }
    /// The same without the check, for callers that know functions() gave them.
    const OpenSslFunctions& loaded() const { return functions_; }

private:
    static bool resolve(void* handle, OpenSslFunctions* functions);

    OpenSslFunctions functions_;
    bool complete_ = false;
};
