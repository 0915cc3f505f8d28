// One change across modules: values of keys of several modules (each key
// finds its module through the catalogue, or one module is named) checked
// together, written as one recorded change, applied module by module.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/edit.h"
#include "core/module.h"

namespace tool {

struct ModuleRefusal {
    std::string module;  // "" for a key of no module
    Refusal refusal;
};

class CrossEdit {
  public:
    // Groups the values by the module of their key (or all for module, when
    // given) and prepares each module's edit: every value of every module
    // is checked before anything is written, and the module files stay
    // locked until commit() or the object goes away. Throws as
    // prepare_edit(), and Failure (usage) for a module that does not exist.
    CrossEdit(const std::vector<Assignment> &values, const std::string &module = "");
    CrossEdit(const CrossEdit &) = delete;
    CrossEdit &operator=(const CrossEdit &) = delete;

    const std::vector<ModuleRefusal> &refusals() const { return refusals_; }
    // The prepared edits whose file text changes, in catalogue order.
    std::vector<const PreparedEdit *> changed() const;

    // Writes every changed file as one revision of ctx (commit_prepared());
    // only when there are no refusals.
    EditResult commit(const rev::Context &ctx, const std::function<void()> &written = {});

  private:
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<PreparedEdit> edits_;
    std::vector<ModuleRefusal> refusals_;
};

// The catalogue's modules whose tables have key (an expanded key such as
// ETH2_IPADDR, compared ignoring ASCII case), in catalogue order.
std::vector<const cfg_catalogue_entry *> modules_of_key(const std::string &key);

}  // namespace tool
