// SHA-256 (FIPS 180-4), for naming stored file versions by their content:
// the commands that record a change hash every file they keep, and must not
// load libcrypto for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tool::rev {

class Sha256 {
  public:
    Sha256();
    void update(std::string_view data);
    // The digest of everything given; the object is then spent.
    std::array<uint8_t, 32> finish();

  private:
    void block(const uint8_t *p);
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t used_ = 0;
    uint64_t bytes_ = 0;
};

// The digest of data in lower-case hex (64 characters).
std::string sha256_hex(std::string_view data);

}  // namespace tool::rev
