/* SPDX-License-Identifier: MIT */
/* The service's TCP ports: the preference, and the port table's entries
 * for it. */
#pragma once

#include <epan/packet.h>
#include <epan/prefs.h>

/* Whether `port` is one of the preference's. */
gboolean rovuzozivoze_is_service_port(guint32 port);
/* Registers the preference (0-65535, a list or range). */
void rovuzozivoze_register_ports(module_t *prefs);
/* Offers `handle` to Decode As and puts the dissector on the preference's ports. */
void rovuzozivoze_handoff_ports(dissector_handle_t handle);
/* The preference's apply step: moves the dissector to the ports set. */
void rovuzozivoze_ports_changed(void);
