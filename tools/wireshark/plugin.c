/* SPDX-License-Identifier: MIT */
/* The Wireshark plugin's entry points. Built against one Wireshark
 * major.minor, which loads only plugins that name it. */
#include <epan/proto.h>
#include <ws_version.h>

#include "dissector.h"

WS_DLL_PUBLIC_DEF const char plugin_version[] = ROVUZOZIVOZE_PLUGIN_VERSION;
WS_DLL_PUBLIC_DEF const int plugin_want_major = WIRESHARK_VERSION_MAJOR;
WS_DLL_PUBLIC_DEF const int plugin_want_minor = WIRESHARK_VERSION_MINOR;

WS_DLL_PUBLIC void plugin_register(void);

void plugin_register(void) {
    static proto_plugin plugin = {rovuzozivoze_register, rovuzozivoze_handoff};
    proto_register_plugin(&plugin);
}
