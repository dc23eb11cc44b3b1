/*
 * Walks the getifaddrs list once, sorting each entry by address family. Packet entries give
 * colon-separated hardware addresses, IPv4 and IPv6 entries give address/prefix text, and other
 * families are skipped. PrefixLength and FormatHardwareAddress are the helpers behind that text.
 */
#include "sysinfo/providers/shared/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace gvx::sysinfo::providers::shared {

std::string FormatHardwareAddress(const unsigned char* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        if (i > 0) text += ':';
        // Two lowercase hex digits per byte, so {0x52, 0x54} gives "52:54".
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

int PrefixLength(const unsigned char* mask, size_t length) {
    int ones = 0;
    bool ended = false;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            bool set = (mask[i] >> bit) & 1;
            if (set && ended) return -1;
            if (set)
                ++ones;
            else
                ended = true;
        }
    }
    return ones;
}

namespace {

// The address text with its prefix; a mask with holes is written in hex after the slash.
std::string addressWithPrefix(const struct ifaddrs* ifa) {
    // INET6_ADDRSTRLEN is large enough for both address families.
    char text[INET6_ADDRSTRLEN] = {};
    const unsigned char* mask = nullptr;
    size_t maskLen = 0;
    // Called only for AF_INET and AF_INET6, so the else branch is IPv6.
    if (ifa->ifa_addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        if (ifa->ifa_netmask != nullptr) {
            mask = reinterpret_cast<const unsigned char*>(
                &reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr);
            maskLen = 4;
        }
    } else {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        if (ifa->ifa_netmask != nullptr) {
            mask = reinterpret_cast<const unsigned char*>(
                &reinterpret_cast<const sockaddr_in6*>(ifa->ifa_netmask)->sin6_addr);
            maskLen = 16;
        }
    }
    // Without a netmask the address counts as a single host: /32 or /128.
    if (mask == nullptr) return fmt::format("{}/{}", text, ifa->ifa_addr->sa_family == AF_INET ? 32 : 128);
    int prefix = PrefixLength(mask, maskLen);
    if (prefix >= 0) return fmt::format("{}/{}", text, prefix);
    std::string hex;
    for (size_t i = 0; i < maskLen; ++i) hex += fmt::format("{:02x}", mask[i]);
    return fmt::format("{}/{}", text, hex);
}

}  // namespace

Result<NetworkFacts> Network() {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return Error(fmt::format("getifaddrs: {}", std::strerror(errno)), errno);
    // freeifaddrs runs on every return from here on.
    std::unique_ptr<struct ifaddrs, void (*)(struct ifaddrs*)> owner(list, ::freeifaddrs);
    NetworkFacts facts;
    for (const struct ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        // Some entries carry no address at all.
        if (ifa->ifa_addr == nullptr) continue;
        switch (ifa->ifa_addr->sa_family) {
            case AF_PACKET: {
                const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
                size_t len = ll->sll_halen;
                // Clamps the reported length to the array's size so the loop stays inside
                // sll_addr.
                if (len > sizeof ll->sll_addr) len = sizeof ll->sll_addr;
                // An all-zero address (the loopback's) is no hardware address.
                bool nonzero = false;
                for (size_t i = 0; i < len; ++i) nonzero = nonzero || ll->sll_addr[i] != 0;
                if (nonzero) facts.MACs.push_back(FormatHardwareAddress(ll->sll_addr, len));
                break;
            }
            case AF_INET:
            case AF_INET6: facts.IPs.push_back(addressWithPrefix(ifa)); break;
            default: break;
        }
    }
    return facts;
}

}  // namespace gvx::sysinfo::providers::shared
