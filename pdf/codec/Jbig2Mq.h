// The MQ arithmetic coder of ITU-T T.88 Annex E (encoder and decoder) with the
// probability estimation of Table E.1.
//
// The encoder keeps a context's adaptive state in one byte: (Table E.1 index
// << 1) | MPS; every context starts at 0 (index 0, MPS 0). The decoder keeps
// the state's Qe beside it, (Qe << 8) | state, so that decoding a pixel needs
// one table load instead of two dependent ones; its contexts start at
// kMqDecoderStart.
//
// Neither coder keeps A and C up to date for the common decision, the MPS that
// needs no renormalisation: both keep only the room left before the next
// renormalisation (in the decoder also before C's high half falls below Qe)
// and take Qe from it; A and C follow from the room whenever another decision
// or the end of coding needs them. The room is the only register that common
// decision touches, so coding loops hold it in a local of their own (a machine
// register) between Room() and SetRoom() and use the forms of Encode and
// Decode that take it; the other decisions go out of line, where the rest of
// the coder stays in memory. The forms without a room argument use the
// coder's own copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pagrin::jbig2 {

// Per combined state s = (index << 1) | MPS: Qe, the state after an MPS
// renormalisation and the state after an LPS (MPS inverted where SWITCH is 1)
// in one word, Qe in bits 0-15, the MPS state in bits 16-23, the LPS state in
// bits 24-31.
struct MqTables {
  uint32_t packed[94];
  // The decoder's form of the next states, (Qe << 8) | state: wideNext[0]
  // after an LPS, wideNext[1] after an MPS renormalisation.
  uint32_t wideNext[2][94];
};
extern const MqTables kMq;
inline constexpr uint32_t kMqDecoderStart = 0x5601u << 8;  // index 0, MPS 0

class MqEncoder {
 public:
  // INITENC: A = 0x8000, C = 0, CT = 12, no byte begun yet. The coded bytes
  // are appended to out; they are all there after Flush.
  explicit MqEncoder(std::vector<uint8_t>& out);

  int32_t Room() const { return room_; }
  void SetRoom(int32_t room) { room_ = room; }

  // ENCODE of one decision d (0 or 1) under the context state cx.
  void Encode(uint8_t& cx, unsigned d) { Encode(room_, cx, d); }
  [[gnu::always_inline]] inline void Encode(int32_t& room, uint8_t& cx, unsigned d) {
    const unsigned s = cx;
    const uint32_t e = kMq.packed[s];
    room -= static_cast<int32_t>(e & 0xFFFFu);
    if (((d ^ s) & 1u) == 0 && room >= 0) [[likely]] return;
    room = EncodeOther(room, cx, e, d ^ s);
  }

  // Codes n decisions of value 0 under cx. Where the context's MPS is 0, the
  // decisions that need no renormalisation are taken together: they only
  // take Qe from the room each, and the state does not change. The result is
  // exactly that of n calls of Encode(cx, 0).
  void EncodeZeros(uint8_t& cx, uint64_t n) { EncodeZeros(room_, cx, n); }
  [[gnu::always_inline]] inline void EncodeZeros(int32_t& room, uint8_t& cx, uint64_t n) {
    while (n > 0) {
      if ((cx & 1u) == 0) {
        const uint32_t qe = kMq.packed[cx] & 0xFFFFu;
        // The whole run fits in most cases: no division needed then.
        const auto left = static_cast<uint32_t>(room);
        const uint64_t t = n * qe <= left ? n : left / qe;
        room -= static_cast<int32_t>(t * qe);
        n -= t;
        if (n == 0) break;
      }
      Encode(room, cx, 0);
      --n;
    }
  }

  // FLUSH: SETBITS, two byte-outs, the last byte, then the marker 0xFF 0xAC
  // (a single 0xFF when the last byte already is 0xFF).
  void Flush();

 private:
  // A decision that is not an MPS without renormalisation: the room has Qe
  // taken already; e is the state's table entry, x the decision XOR the state
  // (bit 0 set for an LPS). Returns the new room.
  [[gnu::noinline]] int32_t EncodeOther(int32_t room, uint8_t& cx, uint32_t e, unsigned x);
  // BYTEOUT with bit stuffing after 0xFF and carry propagation into B; returns
  // C without the bits moved out. The byte pending before the first one
  // (bp = -1) is never written.
  uint32_t ByteOut(uint32_t c);
  void Put(uint8_t byte);

  int32_t room_ = 0;  // A - 0x8000, less the Qe of the MPS decisions since
  uint32_t top_ = 0;  // C + room
  int ct_ = 12;
  uint32_t b_ = 0;
  bool started_ = false;
  std::vector<uint8_t>* out_;
};

class MqDecoder {
 public:
  // INITDEC over the coded bytes; bytes past their end read as 0. The span must
  // outlive the decoder.
  explicit MqDecoder(std::span<const uint8_t> data);

  int32_t Room() const { return room_; }
  void SetRoom(int32_t room) { room_ = room; }

  // DECODE of one decision under the context state cx (T.88 Figure E.15: the
  // LPS sub-interval lies at the bottom, below Qe).
  unsigned Decode(uint32_t& cx) { return Decode(room_, cx, cx); }

  // Decode with the state of cx already loaded into v, for callers that load
  // states ahead of the decision that picks one of them.
  [[gnu::always_inline]] inline unsigned Decode(int32_t& room, uint32_t& cx, const uint32_t v) {
    room -= static_cast<int32_t>(v >> 8);
    if (room >= 0) [[likely]] return v & 1u;
    const Decision other = DecodeOther(room, cx, v);
    room = other.room;
    return other.d;
  }

  // Decodes, under cx, the longest run (at most n) of decisions that come out
  // as an MPS of 0 without renormalisation, and returns its length. Each such
  // decision only takes Qe from the room, so the result equals that of as
  // many calls of Decode. Returns 0 at once when the context's MPS is 1.
  uint32_t DecodeZeroRun(const uint32_t& cx, uint32_t n) { return DecodeZeroRun(room_, cx, n); }
  [[gnu::always_inline]] inline uint32_t DecodeZeroRun(int32_t& room, const uint32_t& cx,
                                                       uint32_t n) {
    if ((cx & 1u) != 0) return 0;
    const uint32_t qe = cx >> 8;
    const auto left = static_cast<uint32_t>(room);
    // The whole run fits in most cases: no division needed then.
    const uint32_t t = uint64_t{n} * qe <= left ? n : left / qe;
    room -= static_cast<int32_t>(t * qe);
    return t;
  }

 private:
  struct Decision {
    unsigned d;
    int32_t room;
  };
  // A decision that is not an MPS without renormalisation; the room has its
  // Qe taken already.
  [[gnu::noinline]] Decision DecodeOther(int32_t room, uint32_t& cx, uint32_t v);
  // Sets the room from exact A and C: the room is what A can lose before it
  // falls below 0x8000 and C's high half before it falls below Qe, whichever
  // is less.
  int32_t Resync(uint32_t a, uint32_t c);
  uint8_t At(std::size_t i) const { return i < size_ ? data_[i] : uint8_t{0}; }
  // BYTEIN: after 0xFF a byte above 0x8F is a marker; it is not consumed and
  // feeds 1-bits (0xFF00) from then on.
  void ByteIn(uint32_t& c);

  const uint8_t* data_;
  std::size_t size_;
  std::size_t bp_ = 0;
  int32_t room_ = 0;    // min(A - 0x8000, C >> 16), less the Qe of the MPS decisions since
  uint32_t base_ = 0;   // A - room
  uint32_t cbase_ = 0;  // C - (room << 16)
  int ct_ = 0;
};

}  // namespace pagrin::jbig2
