/* SPDX-License-Identifier: MIT */
// One connection from accept to close: read one request frame within the
// read limit, log it, answer it (or misbehave as configured), close.
#pragma once

#include "server/server_config.h"
#include "server/server_net.h"

namespace server {

// Serves `connection` to its end; logs every request and every frame it
// refuses. Never throws.
void ServeConnection(net::Connection& connection, const ServerConfig& config);

}  // namespace server
