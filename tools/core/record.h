// A record of a module's table: loaded, changed and saved through the
// library, every text and address it held released at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/module.h"

namespace tool {

// A record of the module's table, allocated zeroed and released whole.
class Record {
  public:
    explicit Record(const Module &m);
    ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    void load();      // cfg_load
    bool save();      // cfg_save; false when the file cannot be written
    void *data() { return buf_; }
    template <class T> T *as() { return static_cast<T *>(buf_); }

    // Every text and address the record references now; the record
    // releases all of them, also the ones hooks replaced (remember()).
    void remember();
    // The element of a key, as text in the form the module file stores it
    // (without quotes), the number of a numeric element.
    std::string text(const Key &k) const;
    uint32_t number(const Key &k) const;
    // Stores a value that parse_value() accepted.
    void put(const Key &k, const std::string &value);
    void put_text(const Key &k, const std::string &value);
    const char *str(const Key &k) const;

  private:
    const Module &m_;
    void *buf_;
    std::vector<void *> owned_;
};

}  // namespace tool
