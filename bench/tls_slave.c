// SPDX-License-Identifier: MIT
/* The slave of bench/tls_bench.sh: answers FC3 (any address, registers hold
   their address) over MODBUS/TCP, or over MODBUS/TCP Security when given
   certificate files, one connection at a time, with OpenSSL for TLS so that
   both cases meet the same slave code.

   Usage: tls_slave PORT [CERT KEY CA]
   Prints "READY" when it listens. CA: client certificates are required. */

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Answers register reads on loopback, one client after another, with the same frame code for plain
// TCP and TLS. main builds the TLS context once if certificate files are given, then hands each
// accepted socket to serve with its SSL object, or with NULL for plain TCP. That pointer alone
// decides in readAll and writeAll whether OpenSSL or the bare socket carries the bytes. A failed
// read or write ends serve, and main closes the connection and accepts the next.
static SSL_CTX* makeContext(char** argv)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == NULL || SSL_CTX_use_certificate_chain_file(ctx, argv[2]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, argv[3], SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(ctx, argv[4], NULL) != 1) {
        fprintf(stderr, "tls_slave: cannot load the certificate files\n");
        exit(1);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, NULL);
    // With client certificates verified, OpenSSL refuses to resume a session unless a session id
    // context is set. 5 is the length of the name.
    SSL_CTX_set_session_id_context(ctx, (const unsigned char*)"bench", 5);
    /* Whole records per recv, as the master reads them. */
    SSL_CTX_set_read_ahead(ctx, 1);
    return ctx;
}

static int readAll(SSL* ssl, int fd, unsigned char* buffer, int count)
{
    int got = 0;
    // TCP keeps no message boundaries, so a frame may come in pieces; a close or an error before
    // count bytes gives -1.
    while (got < count) {
        const int n = ssl != NULL ? SSL_read(ssl, buffer + got, count - got)
                                  : (int)recv(fd, buffer + got, (size_t)(count - got), 0);
        if (n <= 0)
            return -1;
        got += n;
    }
    return got;
}

static int writeAll(SSL* ssl, int fd, const unsigned char* bytes, int count)
{
    return ssl != NULL ? SSL_write(ssl, bytes, count) : (int)send(fd, bytes, (size_t)count, MSG_NOSIGNAL);
}

static void serve(SSL* ssl, int fd)
{
    unsigned char request[260];
    unsigned char reply[260];
    for (;;) {
        if (readAll(ssl, fd, request, 7) < 0)
            return;
        // The MBAP length counts the unit identifier, already read as the seventh byte, hence
        // length - 1 below. At the limit of 253 the frame takes 7 + 252 = 259 of the 260 bytes.
        const int length = (request[4] << 8) | request[5];
        if (length < 2 || length > 253 || readAll(ssl, fd, request + 7, length - 1) < 0)
            return;
        const int address = (request[8] << 8) | request[9];
        int count = (request[10] << 8) | request[11];
        if (count > 125)
            count = 125;
        memcpy(reply, request, 8);
        reply[4] = 0;
        // Unit, function code and byte count make 3, then two bytes a register: 10 registers give
        // 23. With count held to 125 this reaches 253, so the high byte stays 0.
        reply[5] = (unsigned char)(3 + 2 * count);
        reply[8] = (unsigned char)(2 * count);
        for (int i = 0; i < count; ++i) {
            reply[9 + 2 * i] = (unsigned char)((address + i) >> 8);
            reply[10 + 2 * i] = (unsigned char)(address + i);
        }
        if (writeAll(ssl, fd, reply, 9 + 2 * count) <= 0)
            return;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5) {
        fprintf(stderr, "usage: tls_slave PORT [CERT KEY CA]\n");
        return 2;
    }
    SSL_CTX* ctx = argc == 5 ? makeContext(argv) : NULL;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 8) != 0) {
        perror("tls_slave");
        return 1;
    }
    printf("READY\n");
    // Stdout is fully buffered on a pipe; without the flush a waiting script would not see the
    // line.
    fflush(stdout);
    for (;;) {
        const int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* ssl = NULL;
        if (ctx != NULL) {
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                close(fd);
                continue;
            }
        }
        serve(ssl, fd);
        if (ssl != NULL) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
        close(fd);
    }
}
