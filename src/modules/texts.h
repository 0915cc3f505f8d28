// Builders for the words of a module's table rows (kestrel/catalogue.h,
// cfg_key_text), kept next to each module's tables in <unit>_texts.cc.
#pragma once

#include "kestrel/catalogue.h"

namespace kst {

// A row that always applies: text(pattern, label, help, unit, section).
constexpr cfg_key_text text(const char *pattern, const char *label, const char *help,
                            const char *unit, const char *section) {
    return cfg_key_text{pattern, label, help, unit, section, nullptr, nullptr, nullptr};
}

// The same row, applying only while the row when_pattern of the same instance
// holds one of when_values ("a|b", or "!a" for any value but a).
constexpr cfg_key_text when(cfg_key_text t, const char *when_pattern, const char *when_values) {
    t.when_pattern = when_pattern;
    t.when_values = when_values;
    return t;
}

// The same row with display labels for its choices, '|'-separated in the
// order of the row's choice list, where the list's own labels need the field
// to make sense.
constexpr cfg_key_text shown(cfg_key_text t, const char *choice_labels) {
    t.choice_labels = choice_labels;
    return t;
}

inline constexpr cfg_key_text text_end{nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr};
inline constexpr const char *kNoUnit = nullptr;

}  // namespace kst
