/*
 * Calls module hooks through untyped pointers, casting each to the signature its args tag names.
 * The cast is unchecked, so a tag that differs from the function's real signature is undefined
 * behaviour. The form and save calls look up their hook and do nothing without one; call_change is
 * handed its hook and reports a nonzero result as true.
 */
#include "core/hooks.h"

#include <cstddef>

namespace tool {

void call_edit_form(const Module &m, Record &rec) {
    const cfg_hook *h = m.hook(CFG_HOOK_EDIT_FORM);
    if (h && h->args == CFG_ARGS_RECORD) reinterpret_cast<void (*)(void *)>(h->fn)(rec.data());
}

void call_pre_save(const Module &m, Record &rec, const std::set<int> &instances) {
    const cfg_hook *h = m.hook(CFG_HOOK_PRE_SAVE);
    if (!h) return;
    // Noted before the hook runs, because afterwards the record no longer holds the pointers that
    // were replaced.
    std::vector<void *> held = rec.pointers();
    switch (h->args) {
        case CFG_ARGS_RECORD_INDEX:
            for (int i : instances)
                if (i >= 0) reinterpret_cast<void (*)(void *, int)>(h->fn)(rec.data(), i);
            break;
        case CFG_ARGS_RECORD: reinterpret_cast<void (*)(void *)>(h->fn)(rec.data()); break;
        case CFG_ARGS_SIM_BLOCKS: {
            // The only hook of this shape prepares both SIM blocks of a mobile
            // WAN record.
            auto *mwan = static_cast<cfg_mwan *>(rec.data());
            reinterpret_cast<void (*)(const void *, cfg_mwan_sim *, unsigned)>(h->fn)(
                nullptr, mwan->sim, sizeof mwan->sim / sizeof mwan->sim[0]);
            break;
        }
        default: break;
    }
    rec.release_replaced(held);
}

bool call_change(const cfg_hook &h, Record *rec, int index, int *code) {
    switch (h.args) {
        case CFG_ARGS_VOID: return reinterpret_cast<int (*)(void)>(h.fn)() != 0;
        case CFG_ARGS_INDEX: return reinterpret_cast<int (*)(int)>(h.fn)(index) != 0;
        // Counts from one: index 0 is passed as 1, the module-wide -1 as 0.
        case CFG_ARGS_NUMBER: return reinterpret_cast<int (*)(int)>(h.fn)(index + 1) != 0;
        case CFG_ARGS_RECORD:
            return reinterpret_cast<int (*)(void *)>(h.fn)(rec ? rec->data() : nullptr) != 0;
        // The other shapes never receive code, so the caller's value stays as it was.
        case CFG_ARGS_EXIT_INDEX:
            return reinterpret_cast<int (*)(int *, int)>(h.fn)(code, index) != 0;
        default: return false;
    }
}

}  // namespace tool
