// SHA-1 (FIPS 180-4) over OpenSSL: an incremental context and one-call helpers.
// SHA-1 serves the document fingerprint only, a provenance mark, never a trust decision.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pagrin {

using TSHA1Digest = std::array<uint8_t, 20>;

class TSHA1Context {
 public:
  TSHA1Context();
  ~TSHA1Context();
  TSHA1Context(const TSHA1Context&) = delete;
  TSHA1Context& operator=(const TSHA1Context&) = delete;

  // Starts a new digest (the constructor already did).
  void Init();
  void Update(std::span<const uint8_t> data);
  void Update(std::string_view data) {
    Update({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  }
  // The digest; the context must be initialised again before further use.
  TSHA1Digest Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

TSHA1Digest SHA1Buffer(std::span<const uint8_t> data);
// The five digest words as 8 upper-case hexadecimal digits each (40 characters).
std::string SHA1Hex(const TSHA1Digest& digest);
std::string SHA1Hex(std::span<const uint8_t> data);

}  // namespace pagrin
