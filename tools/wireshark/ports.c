/* SPDX-License-Identifier: MIT */
#include "ports.h"

#include <epan/prefs.h>

#define SERVICE_PORT_DEFAULT "47001"

/* Two handles on one dissector: the preference's ports hold the first,
 * Decode As chooses the second, so a preference change can tell its own
 * entries from the user's. Only the second belongs to the protocol, so
 * that `-d tcp.port==N,rovuzozivoze` finds one dissector of that name; the
 * first passes its packets on through the second, which keeps the
 * protocol's switch (--disable-protocol) in force. */
static dissector_handle_t protocol_handle;
static dissector_handle_t port_handle;
static range_t *service_ports;    /* the preference */
static range_t *registered_ports; /* what is in tcp.port for it */

static int dissect_on_port(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, void *data) {
    return call_dissector_only(protocol_handle, tvb, pinfo, tree, data);
}

gboolean rovuzozivoze_is_service_port(guint32 port) { return value_is_in_range(service_ports, port); }

/* A change of the preference moves the ports it added, and only those:
 * a Decode As entry on a port stays as the user set it. */
void rovuzozivoze_ports_changed(void) {
    if (registered_ports && ranges_are_equal(registered_ports, service_ports)) return;
    if (registered_ports) {
        for (guint i = 0; i < registered_ports->nranges; ++i) {
            for (guint32 port = registered_ports->ranges[i].low; port <= registered_ports->ranges[i].high; ++port) {
                if (dissector_get_uint_handle(find_dissector_table("tcp.port"), port) == port_handle &&
                    !value_is_in_range(service_ports, port))
                    dissector_delete_uint("tcp.port", port, port_handle);
                if (port == 65535) break;
            }
        }
        wmem_free(wmem_epan_scope(), registered_ports);
    }
    dissector_add_uint_range("tcp.port", service_ports, port_handle);
    registered_ports = range_copy(wmem_epan_scope(), service_ports);
}

void rovuzozivoze_register_ports(module_t *prefs) {
    range_convert_str(wmem_epan_scope(), &service_ports, SERVICE_PORT_DEFAULT, 65535);
    /* A range preference refuses a port above 65535 where it is set. */
    prefs_register_range_preference(prefs, "port", "TCP port",
                                    "TCP port(s) of the simulation service (0-65535; a list or range also works)",
                                    &service_ports, 65535);
}

void rovuzozivoze_handoff_ports(dissector_handle_t handle) {
    protocol_handle = handle;
    port_handle = create_dissector_handle_with_name_and_description(dissect_on_port, -1, "rovuzozivoze.port",
                                                                    "rovuzozivoze (on the port preference)");
    rovuzozivoze_ports_changed();
    dissector_add_for_decode_as("tcp.port", handle);
}
