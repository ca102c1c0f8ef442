// SPDX-License-Identifier: MIT
#include <kelvane/ip/OpenSslLibrary.h>

#include <dlfcn.h>

namespace {

// Stores the address of name in *slot; a missing one clears *complete.
template <typename Pointer> void find(void* handle, const char* name, Pointer* slot, bool* complete)
{
    // dlsym() returns an untyped address. Pointer is deduced from the slot, so the cast gives it
    // the signature OpenSSL's headers declare. The compiler cannot compare the name with the slot:
    // a mismatched pair would call one function through another's type.
    void* address = dlsym(handle, name);
    *slot = reinterpret_cast<Pointer>(address);
    // The flag is only ever cleared here, so one missing function stays on record whatever the
    // later lookups find.
    if (address == nullptr)
        *complete = false;
}

// Fills the libcrypto part of the table. A member added there needs a lookup here as well: without
// one its pointer stays null while the table still counts as complete.
bool resolveCrypto(void* handle, OpenSslFunctions* functions)
{
    bool complete = true;
    // BIO_get_new_index() gives a type number for a custom BIO, and the BIO_meth calls build its
    // method table from read, write and control callbacks.
    find(handle, "BIO_get_new_index", &functions->BIO_get_new_index, &complete);
    find(handle, "BIO_meth_new", &functions->BIO_meth_new, &complete);
    find(handle, "BIO_meth_free", &functions->BIO_meth_free, &complete);
    find(handle, "BIO_meth_set_read", &functions->BIO_meth_set_read, &complete);
    find(handle, "BIO_meth_set_write", &functions->BIO_meth_set_write, &complete);
    find(handle, "BIO_meth_set_ctrl", &functions->BIO_meth_set_ctrl, &complete);
    // BIO_new() makes a BIO from such a table; the data and init calls attach the owner's state
    // and mark the BIO ready for use.
    find(handle, "BIO_new", &functions->BIO_new, &complete);
    find(handle, "BIO_set_data", &functions->BIO_set_data, &complete);
    find(handle, "BIO_get_data", &functions->BIO_get_data, &complete);
    find(handle, "BIO_set_init", &functions->BIO_set_init, &complete);
    find(handle, "BIO_set_flags", &functions->BIO_set_flags, &complete);
    find(handle, "BIO_clear_flags", &functions->BIO_clear_flags, &complete);
    // SSL_get_error() also looks at the thread's error queue, so the queue has to be empty before
    // the TLS call whose result it judges.
    find(handle, "ERR_clear_error", &functions->ERR_clear_error, &complete);
    // Takes the expected IP address as text and works on the parameters SSL_get0_param() returns;
    // DNS names go through SSL_set1_host().
    find(handle, "X509_VERIFY_PARAM_set1_ip_asc", &functions->X509_VERIFY_PARAM_set1_ip_asc, &complete);
    return complete;
}

// Works as resolveCrypto() does, for the libssl part: a missing function does not stop the
// remaining lookups.
bool resolveSsl(void* handle, OpenSslFunctions* functions)
{
    bool complete = true;
    find(handle, "TLS_client_method", &functions->TLS_client_method, &complete);
    find(handle, "SSL_CTX_new", &functions->SSL_CTX_new, &complete);
    find(handle, "SSL_CTX_free", &functions->SSL_CTX_free, &complete);
    // The two ctrl functions stand behind many OpenSSL macros, such as the one that sets the
    // lowest protocol version. A macro has no symbol that dlsym() could find.
    find(handle, "SSL_CTX_ctrl", &functions->SSL_CTX_ctrl, &complete);
    find(handle, "SSL_CTX_set_options", &functions->SSL_CTX_set_options, &complete);
    find(handle, "SSL_CTX_set_verify", &functions->SSL_CTX_set_verify, &complete);
    find(handle, "SSL_CTX_sess_set_new_cb", &functions->SSL_CTX_sess_set_new_cb, &complete);
    find(handle, "SSL_CTX_set_cert_cb", &functions->SSL_CTX_set_cert_cb, &complete);
    find(handle, "SSL_CTX_set_default_verify_paths", &functions->SSL_CTX_set_default_verify_paths, &complete);
    find(handle, "SSL_CTX_load_verify_locations", &functions->SSL_CTX_load_verify_locations, &complete);
    find(handle, "SSL_CTX_use_certificate_chain_file", &functions->SSL_CTX_use_certificate_chain_file, &complete);
    find(handle, "SSL_CTX_use_PrivateKey_file", &functions->SSL_CTX_use_PrivateKey_file, &complete);
    find(handle, "SSL_CTX_check_private_key", &functions->SSL_CTX_check_private_key, &complete);
    find(handle, "SSL_new", &functions->SSL_new, &complete);
    find(handle, "SSL_free", &functions->SSL_free, &complete);
    find(handle, "SSL_ctrl", &functions->SSL_ctrl, &complete);
    // SSL_set_bio() passes ownership of the BIO to the SSL object, and SSL_free() then releases
    // both.
    find(handle, "SSL_set_bio", &functions->SSL_set_bio, &complete);
    find(handle, "SSL_set_ex_data", &functions->SSL_set_ex_data, &complete);
    find(handle, "SSL_get_ex_data", &functions->SSL_get_ex_data, &complete);
    find(handle, "SSL_get0_param", &functions->SSL_get0_param, &complete);
    find(handle, "SSL_set_hostflags", &functions->SSL_set_hostflags, &complete);
    find(handle, "SSL_set1_host", &functions->SSL_set1_host, &complete);
    // SSL_set_session() takes a reference of its own, so the caller still has to give back the one
    // it holds with SSL_SESSION_free().
    find(handle, "SSL_set_session", &functions->SSL_set_session, &complete);
    find(handle, "SSL_SESSION_free", &functions->SSL_SESSION_free, &complete);
    find(handle, "SSL_connect", &functions->SSL_connect, &complete);
    find(handle, "SSL_get_error", &functions->SSL_get_error, &complete);
    find(handle, "SSL_session_reused", &functions->SSL_session_reused, &complete);
    find(handle, "SSL_version", &functions->SSL_version, &complete);
    find(handle, "SSL_get_verify_result", &functions->SSL_get_verify_result, &complete);
    find(handle, "SSL_is_init_finished", &functions->SSL_is_init_finished, &complete);
    find(handle, "SSL_shutdown", &functions->SSL_shutdown, &complete);
    find(handle, "SSL_set_shutdown", &functions->SSL_set_shutdown, &complete);
    find(handle, "SSL_read", &functions->SSL_read, &complete);
    find(handle, "SSL_peek", &functions->SSL_peek, &complete);
    find(handle, "SSL_write", &functions->SSL_write, &complete);
    find(handle, "SSL_pending", &functions->SSL_pending, &complete);
    return complete;
}

} // namespace

const OpenSslLibrary& OpenSslLibrary::standard()
{
    // Built once, by whichever thread comes first; the others wait for it.
    static const OpenSslLibrary library("libssl.so.3");
    // A failed load is kept as well: later calls get the same object, whose functions() gives
    // null, and the load is not tried again.
    return library;
}

OpenSslLibrary::OpenSslLibrary(const char* fileName)
{
    // Never closed (see the class). Local: nothing else binds to its names.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    // Without a handle complete_ stays false, which is what makes functions() return null.
    if (handle != nullptr)
        complete_ = resolve(handle, &functions_);
}

bool OpenSslLibrary::resolve(void* handle, OpenSslFunctions* functions)
{
    // libssl's handle finds libcrypto's functions too: dlsym searches the
    // libraries it depends on.
    const bool crypto = resolveCrypto(handle, functions);
    // Both results are stored before they are combined, so the libssl lookups run even if
    // libcrypto's fell short.
    const bool ssl = resolveSsl(handle, functions);
    // A library that lacks one function counts as unusable, so a table obtained from functions()
    // has no null among the members looked up.
    return crypto && ssl;
}
