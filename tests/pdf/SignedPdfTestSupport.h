// Reading a signed PDF's byte range and signature value, and checking the
// signature with openssl over exactly the two signed ranges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Hex.h"
#include "pdf/CaTestSupport.h"

namespace pagrin::test {

struct SignedRanges {
  int64_t br2 = 0, br3 = 0, br4 = 0;
};

// Reads /ByteRange from the file itself.
inline SignedRanges ReadByteRange(const std::string& file) {
  static const std::regex re(R"(/ByteRange\[0 (\d+) (\d+) (\d+) \] *)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(file, m, re));
  if (m.empty()) return {};
  EXPECT_EQ(m[0].length(), static_cast<long>(std::string("/ByteRange").size() + 36));
  return {std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3])};
}

// The signed value: /Contents holds 04 81 len, then the value.
inline std::string ContentsValue(const std::string& file, int64_t br2) {
  const std::vector<uint8_t> bytes =
      HexDecode(file.substr(static_cast<std::size_t>(br2) + 1, 264)).value();
  const uint8_t len = bytes.at(2);
  return std::string(bytes.begin() + 3, bytes.end()).substr(0, len);
}

// The byte range covers the whole file around /Contents, and openssl dgst
// -verify accepts the value over the two ranges with the key of `certPem`.
inline ::testing::AssertionResult OpensslVerifiesSignedPdf(const std::string& file,
                                                           const std::filesystem::path& certPem) {
  const SignedRanges r = ReadByteRange(file);
  if (r.br2 <= 0 || r.br3 + r.br4 != static_cast<int64_t>(file.size()))
    return ::testing::AssertionFailure() << "the byte range does not cover the file";
  TempDir work;
  WriteBytes(work.path() / "ranges.bin", file.substr(0, static_cast<std::size_t>(r.br2)) +
                                             file.substr(static_cast<std::size_t>(r.br3)));
  WriteBytes(work.path() / "value.bin", ContentsValue(file, r.br2));
  const auto key = RunCommandWithStderr("openssl x509 -in " + Quote(certPem) +
                                        " -pubkey -noout -out " + Quote(work.path() / "pub.pem"));
  if (key.exitCode != 0) return ::testing::AssertionFailure() << key.output;
  const auto v = RunCommandWithStderr(
      "openssl dgst -sha1 -verify " + Quote(work.path() / "pub.pem") + " -signature " +
      Quote(work.path() / "value.bin") + " " + Quote(work.path() / "ranges.bin"));
  if (v.output.find("Verified OK") == std::string::npos)
    return ::testing::AssertionFailure() << v.output;
  return ::testing::AssertionSuccess();
}

}  // namespace pagrin::test
