// Compile-time checked builders for descriptor rows and choice lists.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "kestrel/catalogue.h"

namespace kst {

template <class T, cfg_type K>
constexpr bool kind_fits() {
    if constexpr (K == CFG_STR)
        return std::is_same_v<T, char *>;
    else if constexpr (K == CFG_INT || K == CFG_INT_ZERO || K == CFG_IP)
        return std::is_same_v<T, uint32_t>;
    else if constexpr (K == CFG_INTS)
        return std::is_same_v<T, int32_t>;
    else if constexpr (K == CFG_NET)
        return std::is_same_v<T, cfg_ipnet>;
    else if constexpr (K == CFG_IP6)
        return std::is_same_v<T, unsigned char *>;
    else if constexpr (K == CFG_NET6)
        return std::is_same_v<T, cfg_ip6net>;
    else
        return true;  // kinds above CFG_NET6 are skipped by the walk
}

template <class T, cfg_type K>
constexpr cfg_entry row(const char *name, std::size_t offset, unsigned first, unsigned last) {
    static_assert(kind_fits<T, K>(), "row kind does not fit the member type");
    return cfg_entry{name, static_cast<uint32_t>(offset), K, static_cast<uint8_t>(first),
                     static_cast<uint8_t>(last)};
}

constexpr cfg_choice num(const char *label, uintptr_t v) { return cfg_choice{label, {.num = v}}; }
constexpr cfg_choice str(const char *label, const char *v) { return cfg_choice{label, {.str = v}}; }
inline constexpr cfg_choice choice_end{nullptr, {.num = 0}};

// Key knowledge of one row: info("ETH_MTU", CFG_MEAN_MTU).
constexpr cfg_key_info info(const char *pattern, cfg_meaning meaning, unsigned flags = 0) {
    return cfg_key_info{pattern, meaning, flags};
}
inline constexpr cfg_key_info info_end{nullptr, CFG_MEAN_TEXT, 0};
inline constexpr unsigned kSecret = CFG_KEY_SECRET;
inline constexpr unsigned kBase64 = CFG_KEY_BASE64;
inline constexpr unsigned kDerived = CFG_KEY_DERIVED;
inline constexpr cfg_hook hook_end{CFG_HOOK_PRE_SAVE, CFG_ARGS_VOID, nullptr, nullptr};

}  // namespace kst

// KST_ROW(record type, member designator (may hold [i]), pattern, kind,
//         first, last): a row whose offset comes from offsetof and whose kind
// is checked against the member's element type.
#define KST_ROW(rec, member, pattern, kind, first, last)                              \
    ::kst::row<std::remove_cv_t<std::remove_all_extents_t<                            \
                   std::remove_reference_t<decltype(std::declval<rec &>().member)>>>, \
               kind>(pattern, offsetof(rec, member), first, last)
#define KST_END \
    cfg_entry { nullptr, 0, CFG_STR, 0, 0 }
// KST_INFO(pattern, MEANING[, flags]): key knowledge of a row, the meaning
// without its CFG_MEAN_ prefix.
#define KST_INFO(pattern, meaning, ...) \
    ::kst::info(pattern, CFG_MEAN_##meaning __VA_OPT__(, ) __VA_ARGS__)
// The key knowledge of an interface's IPv6 DHCP pool and prefix delegation,
// in table order (ports, VLANs and access points alike).
#define KST_DHCP6_INFO(PFX)                                                           \
    KST_INFO(PFX "_DHCP_POOL_LO6", IPV6), KST_INFO(PFX "_DHCP_POOL_HI6", IPV6),       \
        KST_INFO(PFX "_DHCP_LEASE_TIME6", NUMBER), KST_INFO(PFX "_PD_ENABLED", BOOL), \
        KST_INFO(PFX "_PD_SUBNET_ID", NUMBER), KST_INFO(PFX "_PD_SUBNET_ID_WIDTH", NUMBER)
