// Compile-time checked builders for descriptor rows and choice lists.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "kestrel/catalogue.h"

namespace kst {

template <class T, cfg_type K>
constexpr bool kind_fits() {
    if constexpr (K == CFG_STR) return std::is_same_v<T, char *>;
    else if constexpr (K == CFG_INT || K == CFG_INT_ZERO || K == CFG_IP)
        return std::is_same_v<T, uint32_t>;
    else if constexpr (K == CFG_INTS) return std::is_same_v<T, int32_t>;
    else if constexpr (K == CFG_NET) return std::is_same_v<T, cfg_ipnet>;
    else if constexpr (K == CFG_IP6) return std::is_same_v<T, unsigned char *>;
    else if constexpr (K == CFG_NET6) return std::is_same_v<T, cfg_ip6net>;
    else return true;  // kinds above CFG_NET6 are skipped by the walk
}

template <class T, cfg_type K>
constexpr cfg_entry row(const char *name, std::size_t offset, unsigned first,
                        unsigned last) {
    static_assert(kind_fits<T, K>(), "row kind does not fit the member type");
    return cfg_entry{name, static_cast<uint32_t>(offset), K,
                     static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
}

constexpr cfg_choice num(const char *label, uintptr_t v) {
    return cfg_choice{label, {.num = v}};
}
constexpr cfg_choice str(const char *label, const char *v) {
    return cfg_choice{label, {.str = v}};
}
inline constexpr cfg_choice choice_end{nullptr, {.num = 0}};

}  // namespace kst

// KST_ROW(record type, member designator (may hold [i]), pattern, kind,
//         first, last): a row whose offset comes from offsetof and whose kind
// is checked against the member's element type.
#define KST_ROW(rec, member, pattern, kind, first, last)                     \
    ::kst::row<std::remove_cv_t<std::remove_all_extents_t<                    \
                   std::remove_reference_t<decltype(std::declval<rec &>()     \
                                                        .member)>>>,          \
               kind>(pattern, offsetof(rec, member), first, last)
#define KST_END cfg_entry{nullptr, 0, CFG_STR, 0, 0}
