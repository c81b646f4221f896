/* SPDX-License-Identifier: MIT */
// What a client run finds around it: the services entry or none, and a
// scripted service on the entry's port or nothing listening.
#pragma once

#include <optional>

#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace tool_testing {

struct ServiceSetting {
    ServiceSetting(bool servicesEntry, const std::optional<testing_support::Script>& service) {
        if (!servicesEntry) services.emplace(testing_support::ServicesText(""));
        if (service) peer.emplace(testing_support::ServicePort(), *service);
    }

    std::optional<testing_support::ScopedServices> services;
    std::optional<testing_support::ScriptedPeer> peer;
};

}  // namespace tool_testing
