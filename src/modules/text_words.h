// The words the packed texts of the tables share (modules/texts.h): each
// stands for itself wherever a text holds it, stored as one byte. Chosen for
// the words the texts use most, weighted by the bytes they save; a text needs
// none of them, and a list that no longer fits the texts only packs less.
// At most 158 words of 1 to 255 bytes, none holding a byte past 127 or below
// 32.
#pragma once

namespace kst {

inline constexpr const char *kTextWords[] = {
    " DHCP", " DNS", " HTTPS", " IPv4", " IPv6", " SIM", " Telnet", " Wi-Fi", " a", " access",
    " accounting", " address", " addresses", " addressing", " after", " answer", " asked",
    " authentication", " balancing", " before", " behind", " below", " between", " carries",
    " certificate", " check", " client", " clients", " connection", " delegated", " device",
    " end", " first", " for", " forwarded", " from", " hands", " helper", " in", " interface",
    " interval", " is", " key", " leads", " length", " login", " long", " matches", " messages",
    " name", " netmask", " network", " networks", " of", " or", " other", " out", " outside",
    " over", " packet", " password", " people", " pinged", " port", " prefix", " primary",
    " private", " reach", " remote", " router", " router's", " routes", " rules", " secret",
    " serial", " server", " service", " station", " subnet", " that", " the", " this",
    " through", " time", " timeout", " to", " traffic", " tunnel", " used", " version", " when",
    " which", " with", "Authentication", "Certificate", "DHCP", "Default", "Description",
    "Destination", "ENABLED", "General", "How", "IPv4", "IPv6", "Largest", "Let", "Local",
    "Lowest", "Netmask", "Network", "Outside", "Password", "Pre-shared", "Primary", "Private",
    "Protocol", "RADIUS", "REMOTE", "Remote", "Secondary", "Subnet", "Time", "Tunnel", "Use",
    "User", "WIFI", "Whether", "empty",
    // Stored as 0x02 + (index - 128).
    " line", " on", " and", "BOOTPROTO", " pool", "Interface", " host", " tunnel's", " rule",
    " attempts", ", ", "Port", " lease", "Ping", " local", " authority", " gets", " SNMP",
    " does", "Highest", "Networks", "Advanced", " devices", " may", " lease's", "Address",
    " default", " options", "Access", " forwarding",
};

}  // namespace kst
