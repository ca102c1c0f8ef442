// SPDX-License-Identifier: MIT
#include "app/TlsSettings.h"

#include <cstdlib>

#include <kelvane/ip/MbusTlsMasterProtocol.h>

namespace {

// The variable's value, or nullptr when it is absent or empty.
const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

} // namespace

bool usesTls(const RunConfig& config)
{
    // The server name alone does not turn TLS on: with just KELVANE_TLS_NAME set, the run stays
    // plain.
    return config.protocol == LinkProtocol::Tcp &&
        (setting("KELVANE_TLS_CA") != nullptr || setting("KELVANE_TLS_CERT") != nullptr ||
            setting("KELVANE_TLS_KEY") != nullptr);
}

int32_t ipPortOf(const RunConfig& config)
{
    // With a CA file set, no -p gives 802, while an explicit -p 502 stays 502.
    return usesTls(config) && !config.ipPortGiven ? 802 : config.ipPort;
}

void applyTlsSettings(MbusTlsMasterProtocol& master)
{
    // An unset or empty variable arrives here as nullptr, not as an empty string.
    master.setTlsFiles(setting("KELVANE_TLS_CA"), setting("KELVANE_TLS_CERT"), setting("KELVANE_TLS_KEY"));
    master.setTlsServerName(setting("KELVANE_TLS_NAME"));
}
