// A record of a module's table: loaded and turned into the text of its
// file through the library, changed by key, and released whole (every text
// and address it holds, also those the module's hooks put there).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/module.h"

namespace tool {

class Record {
  public:
    explicit Record(const Module &m);
    ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // cfg_load_checked(): CFG_LOAD_OK, CFG_LOAD_NO_FILE or CFG_LOAD_FAILED
    // (errno says why; the record is left as it was).
    int load();
    // The text cfg_save() would write for the record now.
    std::string save_text() const;
    void *data() { return buf_; }

    // The text of a CFG_STR element ("" when unset), the number of a
    // numeric element.
    const char *str(const Key &k) const;
    uint32_t number(const Key &k) const;
    // Stores values the value check accepted (in the form the file
    // stores), replacing and releasing what the elements held.
    void put(const std::vector<std::pair<const Key *, std::string>> &values);
    // Stores a text in a CFG_STR element.
    void put_text(const Key &k, const std::string &value);

    // Every text and address the record's elements hold now.
    std::vector<void *> pointers() const;
    // Releases those of held that the record no longer holds (a hook put
    // new ones in their place and left the old ones to the caller).
    void release_replaced(const std::vector<void *> &held);

  private:
    const Module &m_;
    void *buf_;
};

}  // namespace tool
