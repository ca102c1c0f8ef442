#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the certificates of the TLS tests in DIR with the openssl command:
#   ca.pem                 the CA the master trusts (ca.key its key)
#   slave.pem/.key         the slave: localhost, 127.0.0.1 and ::1, signed by the CA
#   master.pem/.key        the master (client authentication), signed by the CA
#   master-combined.pem    master.pem and master.key in one file
#   expired.pem/.key       the slave's names, expired yesterday
#   othername.pem/.key     signed by the CA for other.example only
#   unknownca.pem/.key     the slave's names, signed by a CA nobody trusts
#   mismatched.key         a key that belongs to no certificate
# Usage: make_tls_certs.sh DIR
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"

newkey() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
}

# sign NAME CA_BASE DAYS EXTENSIONS
sign() {
    newkey "$1.key"
    openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
    printf '%s\n' "$4" > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days "$3" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

selfsigned() {
    newkey "$1.key"
    openssl req -x509 -new -key "$1.key" -subj "/CN=$1" -days 30 \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -out "$1.pem" 2>/dev/null
}

slave_names='subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
extendedKeyUsage=serverAuth'

selfsigned ca
selfsigned rogueca
sign slave ca 30 "$slave_names"
sign master ca 30 'extendedKeyUsage=clientAuth'
sign expired ca -1 "$slave_names"
sign othername ca 30 'subjectAltName=DNS:other.example
extendedKeyUsage=serverAuth'
sign unknownca rogueca 30 "$slave_names"
newkey mismatched.key
cat master.pem master.key > master-combined.pem
