/*
 * An in-memory byte stream over one buffer, and a cursor over a fixed byte range. The stream's
 * position may lie past the end: Read then returns 0, and Write extends the buffer up to it.
 * ReadBuffer and CopyFrom throw EReadError when fewer bytes remain than asked. Cursor lookups
 * clamp or return npos rather than throw.
 */
#include "MemStream.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Errors.h"

namespace pagrin {

void TMemoryStream::SetPosition(int64_t pos) {
  // Only negative positions are refused; a position past the end is allowed.
  if (pos < 0) throw EReadError("stream position before the start");
  position_ = pos;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = Size();
  SetPosition(base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EReadError("negative stream size");
  data_.resize(static_cast<std::size_t>(size));
  // Shrinking pulls the position back to the new end, so Size() - position_ stays non-negative.
  if (position_ > size) position_ = size;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  if (position_ >= Size()) return 0;
  const std::size_t n = std::min(count, static_cast<std::size_t>(Size() - position_));
  if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

void TMemoryStream::ReadBuffer(void* buffer, std::size_t count) {
  // The first test runs before the cast. At size 10 and position 12, Size() - position_ is -2,
  // which would turn into a huge size_t and let the second test pass.
  if (position_ > Size() || count > static_cast<std::size_t>(Size() - position_)) {
    throw EReadError("stream read error");
  }
  Read(buffer, count);
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return;
  const auto end = static_cast<std::size_t>(position_) + count;
  if (end > data_.size()) {
    // Geometric growth: writers append small pieces to one stream per file.
    if (end > data_.capacity()) data_.reserve(std::max(end, data_.capacity() * 2));
    data_.resize(end);
  }
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = static_cast<int64_t>(end);
}

void TMemoryStream::CopyFrom(TMemoryStream& source, int64_t count) {
  if (&source == this) throw EReadError("stream copied onto itself");
  // A count of 0 copies the whole source from its start and rewinds the source first.
  if (count == 0) {
    source.position_ = 0;
    count = source.Size();
  }
  if (count < 0 || source.position_ > source.Size() || count > source.Size() - source.position_) {
    throw EReadError("stream read error");
  }
  Write(source.data_.data() + source.position_, static_cast<std::size_t>(count));
  source.position_ += count;
}

bool ByteCursor::StartsWith(std::string_view token) const {
  return token.size() <= size_ - pos_ && std::memcmp(data_ + pos_, token.data(), token.size()) == 0;
}

std::size_t ByteCursor::Find(std::string_view token, std::size_t from) const {
  // An empty token, or a start past the end, is never found.
  if (token.empty() || from > size_ || token.size() > size_ - from) return std::string_view::npos;
  const auto* first = reinterpret_cast<const char*>(data_) + from;
  const auto* last = reinterpret_cast<const char*>(data_) + size_;
  const auto* hit =
      std::search(first, last, std::boyer_moore_horspool_searcher(token.begin(), token.end()));
  return hit == last ? std::string_view::npos
                     : static_cast<std::size_t>(hit - reinterpret_cast<const char*>(data_));
}

std::span<const uint8_t> ByteCursor::Slice(std::size_t from, std::size_t count) const {
  // Out-of-range requests are cut to the bytes present: from 20, count 10 on 25 bytes gives 5.
  if (from > size_) from = size_;
  if (count > size_ - from) count = size_ - from;
  return {data_ + from, count};
}

std::string_view ByteCursor::View(std::size_t from, std::size_t count) const {
  const auto s = Slice(from, count);
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace pagrin
