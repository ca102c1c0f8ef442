// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "app/RunConfig.h"

class MbusTlsMasterProtocol;

// MODBUS/TCP Security from the environment: KELVANE_TLS_CA, KELVANE_TLS_CERT and
// KELVANE_TLS_KEY (PEM files: trust anchors, the master's certificate, its key),
// any one of them set and not empty, turn TLS on for -m tcp and for no -m;
// KELVANE_TLS_NAME is the name the slave's certificate must carry. Without
// them nothing changes.

// The run talks MODBUS/TCP Security.
bool usesTls(const RunConfig& config);
// The slave's port: 802 for TLS unless -p gave one, else -p's or the default.
int32_t ipPortOf(const RunConfig& config);
// Hands the files and the name to a closed TLS master.
void applyTlsSettings(MbusTlsMasterProtocol& master);
