// The MQ arithmetic coder of ITU-T T.88 Annex E (encoder and decoder) with the
// probability estimation of Table E.1.
//
// The encoder keeps a context's adaptive state in one byte: (Table E.1 index
// << 1) | MPS; every context starts at 0 (index 0, MPS 0). The decoder keeps
// the state's Qe beside it, (Qe << 8) | state, so that decoding a pixel needs
// one table load instead of two dependent ones; its contexts start at
// kMqDecoderStart. The coders keep their registers in
// members and are meant to live as locals inside the coding loops, where the
// compiler keeps the registers in machine registers; all hot paths are inline.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pagrin::jbig2 {

// Per combined state s = (index << 1) | MPS: the Qe value, the state after an
// MPS renormalisation and the state after an LPS (MPS inverted where SWITCH is 1).
struct MqTables {
  uint16_t qe[94];
  uint8_t nextMps[94];
  uint8_t nextLps[94];
  // The decoder's form of the next states: (Qe << 8) | state.
  uint32_t wideMps[94];
  uint32_t wideLps[94];
};
extern const MqTables kMq;
inline constexpr uint32_t kMqDecoderStart = 0x5601u << 8;  // index 0, MPS 0

class MqEncoder {
 public:
  // INITENC: A = 0x8000, C = 0, CT = 12, no byte begun yet.
  explicit MqEncoder(std::vector<uint8_t>& out) : out_(&out) {}

  // ENCODE of one decision d (0 or 1) under the context state cx.
  [[gnu::always_inline]] inline void Encode(uint8_t& cx, unsigned d) {
    const unsigned s = cx;
    const uint32_t qe = kMq.qe[s];
    a_ -= qe;
    if (d == (s & 1u)) {
      if (a_ & 0x8000u) {
        c_ += qe;
        return;
      }
      // Conditional exchange.
      if (a_ < qe) {
        a_ = qe;
      } else {
        c_ += qe;
      }
      cx = kMq.nextMps[s];
    } else {
      if (a_ < qe) {
        c_ += qe;
      } else {
        a_ = qe;
      }
      cx = kMq.nextLps[s];
    }
    // Renormalisation: the shifts that need no byte-out are done at once.
    const int shift = std::countl_zero(a_ << 16);  // A is 1 to 0x7FFF here
    if (shift < ct_) {
      a_ <<= shift;
      c_ <<= shift;
      ct_ -= shift;
      return;
    }
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000u) == 0);
  }

  // Codes n decisions of value 0 under cx. Where the context's MPS is 0, the
  // decisions that need no renormalisation are taken together: they only
  // subtract Qe from A and add it to C, and the state does not change. The
  // result is exactly that of n calls of Encode(cx, 0).
  inline void EncodeZeros(uint8_t& cx, uint32_t n) {
    while (n > 0) {
      if ((cx & 1u) == 0) {
        const uint32_t qe = kMq.qe[cx];
        // The whole run fits in most cases: no division needed then.
        const uint32_t t =
            uint64_t{n} * qe <= a_ - 0x8000u ? n : std::min(n, (a_ - 0x8000u) / qe);
        a_ -= t * qe;
        c_ += t * qe;
        n -= t;
        if (n == 0) break;
      }
      Encode(cx, 0);
      --n;
    }
  }

  // FLUSH: SETBITS, two byte-outs, the last byte, then the marker 0xFF 0xAC
  // (a single 0xFF when the last byte already is 0xFF).
  void Flush();

 private:
  // BYTEOUT with bit stuffing after 0xFF and carry propagation into B. The byte
  // pending before the first one (bp = -1) is never written.
  [[gnu::always_inline]] inline void ByteOut() {
    if (b_ == 0xFF) {
      Stuffed();
    } else if (c_ < 0x8000000u) {
      Plain();
    } else {
      ++b_;
      if (b_ == 0xFF) {
        c_ &= 0x7FFFFFFu;
        Stuffed();
      } else {
        Plain();
      }
    }
  }
  [[gnu::always_inline]] inline void Emit() {
    if (started_) out_->push_back(static_cast<uint8_t>(b_));
    started_ = true;
  }
  [[gnu::always_inline]] inline void Stuffed() {
    Emit();
    b_ = c_ >> 20;
    c_ &= 0xFFFFFu;
    ct_ = 7;
  }
  [[gnu::always_inline]] inline void Plain() {
    Emit();
    b_ = c_ >> 19;
    c_ &= 0x7FFFFu;
    ct_ = 8;
  }

  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  int ct_ = 12;
  uint32_t b_ = 0;
  bool started_ = false;
  std::vector<uint8_t>* out_;
};

class MqDecoder {
 public:
  // INITDEC over the coded bytes; bytes past their end read as 0. The span must
  // outlive the decoder.
  explicit MqDecoder(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()) {
    c_ = static_cast<uint32_t>(At(0)) << 16;
    ByteIn();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
  }

  // DECODE of one decision under the context state cx (T.88 Figure E.15: the
  // LPS sub-interval lies at the bottom, below Qe).
  [[gnu::always_inline]] inline unsigned Decode(uint32_t& cx) { return Decode(cx, cx); }

  // Decode with the state of cx already loaded into v, for callers that load
  // states ahead of the decision that picks one of them.
  [[gnu::always_inline]] inline unsigned Decode(uint32_t& cx, const uint32_t v) {
    const uint32_t qe = v >> 8;
    const unsigned s = v & 0xFFu;
    unsigned d;
    a_ -= qe;
    if ((c_ >> 16) >= qe) {
      c_ -= qe << 16;
      if (a_ & 0x8000u) return s & 1u;
      // MPS exchange.
      if (a_ < qe) {
        d = (s & 1u) ^ 1u;
        cx = kMq.wideLps[s];
      } else {
        d = s & 1u;
        cx = kMq.wideMps[s];
      }
    } else {
      // LPS exchange.
      if (a_ < qe) {
        d = s & 1u;
        cx = kMq.wideMps[s];
      } else {
        d = (s & 1u) ^ 1u;
        cx = kMq.wideLps[s];
      }
      a_ = qe;
    }
    // RENORMD: the shifts that need no byte-in are done at once.
    const int shift = std::countl_zero(a_ << 16);  // A is 1 to 0x7FFF here
    if (shift <= ct_) {
      a_ <<= shift;
      c_ <<= shift;
      ct_ -= shift;
      return d;
    }
    do {
      if (ct_ == 0) ByteIn();
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000u) == 0);
    return d;
  }

  // Decodes, under cx, the longest run (at most n) of decisions that come out
  // as an MPS of 0 without renormalisation, and returns its length. Each such
  // decision only subtracts Qe from A and from the high half of C, so the
  // result equals that of as many calls of Decode. Returns 0 at once when the
  // context's MPS is 1.
  inline uint32_t DecodeZeroRun(const uint32_t& cx, uint32_t n) {
    if ((cx & 1u) != 0) return 0;
    const uint32_t qe = cx >> 8;
    // The whole run fits in most cases: no division needed then.
    // No run can be longer than 0x7FFF (A - 0x8000 < 0x8000, Qe >= 1), and
    // with n below 0x8000 the product cannot overflow.
    n = std::min(n, 0x7FFFu);
    const uint32_t all = n * qe;
    const uint32_t t = (all <= a_ - 0x8000u && all <= (c_ >> 16))
                           ? n
                           : std::min({n, (c_ >> 16) / qe, (a_ - 0x8000u) / qe});
    a_ -= t * qe;
    c_ -= (t * qe) << 16;
    return t;
  }

 private:
  [[gnu::always_inline]] inline uint8_t At(std::size_t i) const {
    return i < size_ ? data_[i] : uint8_t{0};
  }
  // BYTEIN: after 0xFF a byte above 0x8F is a marker; it is not consumed and
  // feeds 1-bits (0xFF00) from then on.
  [[gnu::always_inline]] inline void ByteIn() {
    if (At(bp_) == 0xFF) {
      const uint8_t b1 = At(bp_ + 1);
      if (b1 > 0x8F) {
        c_ += 0xFF00u;
        ct_ = 8;
      } else {
        ++bp_;
        c_ += static_cast<uint32_t>(b1) << 9;
        ct_ = 7;
      }
    } else {
      ++bp_;
      c_ += static_cast<uint32_t>(At(bp_)) << 8;
      ct_ = 8;
    }
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t bp_ = 0;
  uint32_t a_ = 0;
  uint32_t c_ = 0;
  int ct_ = 0;
};

}  // namespace pagrin::jbig2
