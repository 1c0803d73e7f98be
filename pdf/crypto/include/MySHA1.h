// SHA-1 (FIPS 180-4) over OpenSSL: an incremental context and one-call helpers.
// SHA-1 serves the document fingerprint only, a provenance mark, never a trust decision.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pagrin {

using SHA1Digest = std::array<uint8_t, 20>;

class SHA1Context {
 public:
  SHA1Context();
  ~SHA1Context();
  SHA1Context(const SHA1Context&) = delete;
  SHA1Context& operator=(const SHA1Context&) = delete;

  // Starts a new digest (the constructor already did).
  void Init();
  void Update(std::span<const uint8_t> data);
  void Update(std::string_view data) {
    Update({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  }
  // The digest; the context must be initialised again before further use.
  SHA1Digest Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

SHA1Digest SHA1Buffer(std::span<const uint8_t> data);
// The five digest words as 8 upper-case hexadecimal digits each (40 characters).
std::string SHA1Hex(const SHA1Digest& digest);
std::string SHA1Hex(std::span<const uint8_t> data);

}  // namespace pagrin
