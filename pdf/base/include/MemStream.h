// Byte containers of the PDF toolkit: `TMemoryStream`, a growable in-memory
// stream with a position (the stream every PDF object, filter and writer works
// on), and `ByteCursor`, a read position over bytes that someone else owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pagrin {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) { Assign(bytes); }
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Size() const { return static_cast<int64_t>(data_.size()); }
  int64_t Position() const { return position_; }
  // Any position from 0 on is allowed; writing beyond the end fills the gap with zero bytes.
  void SetPosition(int64_t pos);
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  // Truncates or zero-extends; the position stays unless it lies beyond the new end.
  void SetSize(int64_t size);
  void Clear() {
    data_.clear();
    position_ = 0;
  }

  // Reads up to `count` bytes from the position; returns the number read.
  std::size_t Read(void* buffer, std::size_t count);
  // Reads exactly `count` bytes or raises EReadError (nothing is consumed then).
  void ReadBuffer(void* buffer, std::size_t count);
  // Writes at the position, growing the stream as needed, and moves past the bytes.
  void Write(const void* buffer, std::size_t count);
  void WriteString(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  void WriteByte(uint8_t b) { Write(&b, 1); }

  // Copies `count` bytes of `source` from its position (count 0: all of `source`
  // from its start, as the classic CopyFrom does). Raises EReadError when short.
  void CopyFrom(TMemoryStream& source, int64_t count);

  // The whole content, whatever the position.
  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  std::span<const uint8_t> Bytes() const { return data_; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }
  std::string ToString() const { return std::string(View()); }

  // Replaces the content (position 0) / hands the buffer over (stream empty afterwards).
  void Assign(std::vector<uint8_t> bytes) {
    data_ = std::move(bytes);
    position_ = 0;
  }
  void Assign(std::string_view bytes) {
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!data_.empty() && first >= data_.data() && first < data_.data() + data_.size()) {
      // A view of this stream's own bytes: copy out before replacing.
      Assign(std::vector<uint8_t>(first, first + bytes.size()));
      return;
    }
    // One block copy into the existing buffer (a byte-wise char-to-uint8_t copy was
    // several times slower on large files).
    data_.assign(first, first + bytes.size());
    position_ = 0;
  }
  std::vector<uint8_t> TakeBytes() {
    position_ = 0;
    return std::exchange(data_, {});
  }
  void Reserve(std::size_t capacity) { data_.reserve(capacity); }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A read position over borrowed bytes. Peeks past the end give -1, never a read
// out of bounds.
class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(std::span<const uint8_t> bytes, std::size_t pos = 0)
      : data_(bytes.data()), size_(bytes.size()), pos_(pos > bytes.size() ? bytes.size() : pos) {}
  explicit ByteCursor(std::string_view bytes, std::size_t pos = 0)
      : ByteCursor(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            pos) {}

  std::size_t Pos() const { return pos_; }
  void SetPos(std::size_t pos) { pos_ = pos > size_ ? size_ : pos; }
  std::size_t Size() const { return size_; }
  std::size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }

  // The byte `ahead` places after the position, or -1 beyond the end.
  int Peek(std::size_t ahead = 0) const { return ahead < size_ - pos_ ? data_[pos_ + ahead] : -1; }
  // The byte at the position, moving past it; -1 at the end.
  int Get() { return pos_ < size_ ? data_[pos_++] : -1; }
  void Skip(std::size_t n) { pos_ = n > size_ - pos_ ? size_ : pos_ + n; }

  bool StartsWith(std::string_view token) const;
  // Offset of the first occurrence of `token` at or after `from`, or npos.
  std::size_t Find(std::string_view token, std::size_t from) const;

  std::span<const uint8_t> Slice(std::size_t from, std::size_t count) const;
  std::string_view View(std::size_t from, std::size_t count) const;
  std::span<const uint8_t> All() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
};

}  // namespace pagrin
