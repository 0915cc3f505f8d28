// The tool's view of a module: its keys in save order (the table walk),
// the value kinds' text forms, choice lists, secrets and Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrel.h"

namespace tool {

struct ModuleHooks;

// One key of a module: a row of its table expanded for one instance.
struct Key {
    std::string name;       // the expanded key, as the table spells it
    const cfg_entry *row;   // the row it comes from
    size_t offset;          // byte offset of its element in the record
    int instance;           // instance index (0 = "1st"), -1 module-wide
    const cfg_serve *serve; // the choice list serving it, or nullptr
};

// A module of the catalogue with what the tool knows about it.
struct Module {
    const cfg_catalogue_entry *entry;
    std::string name;          // "eth" for "settings.eth"
    const ModuleHooks *hooks;  // nullptr when it has none
    std::vector<Key> keys;     // empty for a module without a table

    bool has_table() const { return entry->table != nullptr; }
    // The key named name (compared ignoring ASCII case), or nullptr.
    const Key *find(const std::string &name) const;
    // Instances as users count them: the instance label list's length,
    // else the number of instances its keys name, at least 1.
    unsigned instances() const;
};

// The catalogue's module called name ("eth" or "settings.eth").
std::optional<Module> find_module(const std::string &name);
Module make_module(const cfg_catalogue_entry &entry);
std::vector<Module> all_modules();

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

const char *kind_name(cfg_type kind);

// Checks that value fits the key's kind and, when a choice list serves it,
// is one of the list's values or labels. Returns the value to store (a
// label turned into its value), or nullopt with the reason in why.
std::optional<std::string> parse_value(const Key &k, const std::string &value,
                                       std::string &why);

// The label of the key's current value in its list; nullopt when the value
// is not in the list (no list: nullopt as well, see Key::serve).
std::optional<std::string> label_of(const Key &k, const Record &rec);

// True for keys holding passwords, pre-shared keys, private keys, PINs,
// community strings or WEP and WPA keys (by the name's words).
bool is_secret(const std::string &key);
inline const char *kMask = "********";

// Base64 as the library's hooks write it (one line, padded).
std::optional<std::string> base64_decode(const std::string &text);
std::string base64_encode(const std::string &data);

// The value that the settings lookup reads back from a line written for
// value: a value without a space loses what follows its last double quote.
std::string read_back(const std::string &value);

}  // namespace tool
