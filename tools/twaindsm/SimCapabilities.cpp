// The simulated sources' capabilities: the defaults a source starts from and
// the MSG_GET / MSG_SET family on them, with the containers they travel in.

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "SimDsmInternal.h"

namespace simdsm {

// ---- capabilities ------------------------------------------------------------

uint32_t Fix(double v) {
  // Scales by 65536 and rounds to get a signed 16.16 value, then swaps its halves so the integer
  // part lands in the low 16 bits. For example, 8.5 gives 0x00088000, stored as 0x80000008, and
  // -1.5 gives 0xFFFE8000, stored as 0x8000FFFE: whole -2 plus fraction 0.5.
  const auto n = static_cast<int32_t>(std::lround(v * 65536.0));
  const auto u = static_cast<uint32_t>(n);
  // TW_FIX32 in memory: Whole (low address) then Frac.
  return (u >> 16) | ((u & 0xFFFF) << 16);
}

// Turns a raw 32-bit item into a number according to its TWAIN type. Signed types are
// sign-extended from their width, and unsigned and Boolean types are masked. Any other type,
// TWTY_UINT32 included, is read as an unsigned 32-bit value.
double Num(uint16_t type, uint32_t raw) {
  switch (type) {
    case TWTY_INT8:
      return static_cast<int8_t>(raw);
    case TWTY_INT16:
      return static_cast<int16_t>(raw);
    case TWTY_INT32:
      return static_cast<int32_t>(raw);
    case TWTY_FIX32:
      // Undoes Fix: the low half is the signed whole part and the high half is the fraction, so
      // 0x8000FFFE reads as -2 + 32768/65536 = -1.5.
      return static_cast<int16_t>(raw & 0xFFFF) + ((raw >> 16) & 0xFFFF) / 65536.0;
    case TWTY_UINT8:
      return raw & 0xFF;
    case TWTY_UINT16:
    case TWTY_BOOL:
      return raw & 0xFFFF;
    default:
      return raw;
  }
}

// The 8-bit string items, kept as text; every other item is kept as a raw
// 32-bit value (the simulated capabilities have no wider ones).
bool IsString(uint16_t t) {
  // The range covers STR32 to STR255, and STR1024 is added separately; TWTY_UNI512, whose code
  // lies between them, is not treated as text.
  return (t >= TWTY_STR32 && t <= TWTY_STR255) || t == TWTY_STR1024;
}

Cap One(uint16_t type, uint32_t v) {
  Cap c;
  c.itemType = type;
  // A one-value capability starts with its current value equal to its default.
  c.current = c.def = v;
  return c;
}

Cap Enum(uint16_t type, std::vector<uint32_t> list, std::size_t current) {
  Cap c;
  c.itemType = type;
  c.kind = CapKind::kEnum;
  c.list = std::move(list);
  // The current argument is an index into the list, not a value, and it picks both the current
  // value and the default. Index 2 of the resolution list below selects 200.
  c.current = c.def = c.list[current];
  return c;
}

Cap Range(double min, double max, double step, double def) {
  Cap c;
  // Range capabilities are always TWTY_FIX32, so every bound, the step and the default are stored
  // in Fix encoding.
  c.itemType = TWTY_FIX32;
  c.kind = CapKind::kRange;
  c.min = Fix(min);
  c.max = Fix(max);
  c.step = Fix(step);
  c.current = c.def = Fix(def);
  return c;
}

std::map<uint16_t, Cap> DefaultCaps(bool feederLoaded) {
  // The feederLoaded argument affects only CAP_FEEDERLOADED. Item values are raw, so
  // CAP_XFERCOUNT's 0xFFFF reads as -1 through Num with TWTY_INT16.
  std::map<uint16_t, Cap> m;
  m[ICAP_XFERMECH] = Enum(TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, 0);
  m[CAP_XFERCOUNT] = One(TWTY_INT16, 0xFFFF);
  m[ICAP_PIXELTYPE] = Enum(TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB, TWPT_PALETTE}, 0);
  m[ICAP_UNITS] = Enum(TWTY_UINT16, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, 0);
  m[ICAP_PIXELFLAVOR] = Enum(TWTY_UINT16, {TWPF_CHOCOLATE, TWPF_VANILLA}, 0);
  m[ICAP_BITDEPTH] = Enum(TWTY_UINT16, {1, 2, 4, 8, 24}, 0);
  std::vector<uint32_t> dpis;
  for (double d : {100.0, 150.0, 200.0, 250.0, 300.0, 600.0}) dpis.push_back(Fix(d));
  m[ICAP_XRESOLUTION] = Enum(TWTY_FIX32, dpis, 2);
  m[ICAP_YRESOLUTION] = Enum(TWTY_FIX32, dpis, 2);
  m[ICAP_BRIGHTNESS] = Range(-1000, 1000, 1, 0);
  m[ICAP_CONTRAST] = Range(-1000, 1000, 1, 0);
  m[ICAP_THRESHOLD] = Range(0, 255, 1, 128);
  std::vector<uint32_t> rot;
  for (double d : {0.0, 90.0, 180.0, 270.0}) rot.push_back(Fix(d));
  m[ICAP_ROTATION] = Enum(TWTY_FIX32, rot, 0);
  m[ICAP_BITDEPTHREDUCTION] = Enum(TWTY_UINT16, {TWBR_THRESHOLD, 1}, 0);
  m[CAP_DUPLEXENABLED] = One(TWTY_BOOL, 0);
  m[ICAP_AUTOMATICDESKEW] = One(TWTY_BOOL, 0);
  m[0x9211] = One(TWTY_BOOL, 0);
  Cap serial = One(TWTY_STR32, 0);
  // A string capability keeps its value in text, and its raw value of 0 is not used by WriteItem.
  serial.text = "SIM-000123";
  m[0x9214] = serial;
  m[CAP_UICONTROLLABLE] = One(TWTY_BOOL, 0xFFFF);
  m[CAP_FEEDERLOADED] = One(TWTY_BOOL, feederLoaded ? 1 : 0);
  m[CAP_FEEDERENABLED] = One(TWTY_BOOL, 1);
  m[CAP_AUTOFEED] = One(TWTY_BOOL, 1);
  m[CAP_INDICATORS] = One(TWTY_BOOL, 1);
  // These sizes are in the default unit, TWUN_INCHES, which is the first entry of ICAP_UNITS.
  m[ICAP_PHYSICALWIDTH] = One(TWTY_FIX32, Fix(8.5));
  m[ICAP_PHYSICALHEIGHT] = One(TWTY_FIX32, Fix(14));
  return m;
}

// ---- capability operations ---------------------------------------------------------------

void WriteItem(uint8_t* at, const Cap& c, uint32_t raw) {
  if (IsString(c.itemType)) {
    // String items always take the capability's text and ignore raw, copying at most one byte less
    // than the item size.
    std::strncpy(reinterpret_cast<char*>(at), c.text.c_str(), TwainItemSize(c.itemType) - 1);
  } else {
    // Copies the low-address bytes of raw, up to four, so a 16-bit item gets the first two bytes.
    std::memcpy(at, &raw, std::min(TwainItemSize(c.itemType), sizeof raw));
  }
}

TW_HANDLE BuildContainer(const Cap& c, uint16_t con) {
  const std::size_t item = TwainItemSize(c.itemType);
  std::vector<uint32_t> list = c.list;
  // A one-value capability still fills an enumeration, array or range container with its single
  // current value.
  if (list.empty()) list = {c.current};
  auto indexOf = [&](uint32_t v) {
    auto it = std::find(list.begin(), list.end(), v);
    // A value that is not in the list is reported as index 0.
    return static_cast<uint32_t>(it == list.end() ? 0 : it - list.begin());
  };
  uint8_t* p = nullptr;
  switch (con) {
    case TWON_ONEVALUE:
      // A TW_ONEVALUE is a 2-byte ItemType followed by the item, and room for at least a 4-byte
      // item is always allocated.
      p = static_cast<uint8_t*>(ManagerAlloc(2 + std::max<std::size_t>(item, 4)));
      std::memcpy(p, &c.itemType, 2);
      WriteItem(p + 2, c, c.current);
      break;
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      // The enumeration header is ItemType (2 bytes), NumItems (4), CurrentIndex (4) and
      // DefaultIndex (4). An array header has only the first two fields.
      const std::size_t header = con == TWON_ENUMERATION ? 14 : 6;
      p = static_cast<uint8_t*>(ManagerAlloc(header + list.size() * item + 2));
      std::memcpy(p, &c.itemType, 2);
      const auto n = static_cast<uint32_t>(list.size());
      std::memcpy(p + 2, &n, 4);
      if (con == TWON_ENUMERATION) {
        const uint32_t cur = indexOf(c.current), def = indexOf(c.def);
        std::memcpy(p + 6, &cur, 4);
        std::memcpy(p + 10, &def, 4);
      }
      for (std::size_t i = 0; i < list.size(); ++i) WriteItem(p + header + i * item, c, list[i]);
      break;
    }
    case TWON_RANGE: {
      p = static_cast<uint8_t*>(ManagerAlloc(sizeof(TW_RANGE)));
      auto* r = reinterpret_cast<TW_RANGE*>(p);
      r->ItemType = c.itemType;
      if (c.kind == CapKind::kRange) {
        r->MinValue = c.min;
        r->MaxValue = c.max;
        r->StepSize = c.step;
      } else {
        // A capability that is not a range reports the smallest and largest raw list values, with
        // a step of 1.
        r->MinValue = *std::min_element(list.begin(), list.end());
        r->MaxValue = *std::max_element(list.begin(), list.end());
        r->StepSize = 1;
      }
      r->DefaultValue = c.def;
      r->CurrentValue = c.current;
      break;
    }
    default:
      break;
  }
  // Any other container type leaves p null, and the caller returns that null handle.
  return p;
}

uint16_t NaturalContainer(const Cap& c) {
  switch (c.kind) {
    case CapKind::kEnum:
      return TWON_ENUMERATION;
    case CapKind::kRange:
      return TWON_RANGE;
    default:
      return TWON_ONEVALUE;
  }
}

// An enumeration accepts only exact raw members. A range compares the numeric value against min
// and max and ignores the step. A one-value capability accepts any value.
bool ValueAllowed(const Cap& c, uint32_t raw) {
  if (c.kind == CapKind::kEnum) {
    return std::find(c.list.begin(), c.list.end(), raw) != c.list.end();
  }
  if (c.kind == CapKind::kRange) {
    const double v = Num(c.itemType, raw);
    return v >= Num(c.itemType, c.min) && v <= Num(c.itemType, c.max);
  }
  return true;
}

// Checks run in this order: an unknown capability, a rejection the test configured for this
// capability, a null container, and then the type match. A container that does not come from
// DSM_MemAllocate is only recorded as a violation, and the set still goes ahead.
uint16_t SetCap(Source& s, TW_CAPABILITY& cap, uint16_t& cc) {
  auto it = s.caps.find(cap.Cap);
  if (it == s.caps.end()) {
    cc = TWCC_CAPUNSUPPORTED;
    return TWRC_FAILURE;
  }
  if (auto rej = s.rejections.find(cap.Cap); rej != s.rejections.end()) {
    cc = rej->second;
    return TWRC_FAILURE;
  }
  Cap& c = it->second;
  if (cap.hContainer == nullptr) {
    Violation("MSG_SET without a container");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  if (S().twain2 && (S().app.SupportedGroups & DF_APP2) && !IsLiveHandle(cap.hContainer)) {
    Violation("MSG_SET with a container not allocated with DSM_MemAllocate");
  }
  const auto* p = static_cast<const uint8_t*>(cap.hContainer);
  // Every read is bounded by the usable size of the heap block, so the container must be a
  // malloc-family allocation.
  const std::size_t avail = malloc_usable_size(cap.hContainer);
  uint16_t type;
  std::memcpy(&type, p, 2);
  // Sources read a 16-bit integer item whichever of the two 16-bit types it
  // says it is (CAP_XFERCOUNT is often set as TWTY_UINT16).
  const bool sixteen = (type == TWTY_INT16 || type == TWTY_UINT16) &&
                       (c.itemType == TWTY_INT16 || c.itemType == TWTY_UINT16);
  if (type != c.itemType && !sixteen) {
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  const std::size_t item = TwainItemSize(type);
  // A read that is out of bounds or of a string type yields 0 instead of touching memory.
  auto load = [&](std::size_t off) {
    uint32_t v = 0;
    if (!IsString(type) && off + item <= avail) std::memcpy(&v, p + off, std::min(item, sizeof v));
    return v;
  };
  switch (cap.ConType) {
    case TWON_ONEVALUE: {
      if (avail < 2 + item) break;
      // A string value is stored without checking it against allowed values.
      if (IsString(type)) {
        c.text.assign(reinterpret_cast<const char*>(p + 2),
                      strnlen(reinterpret_cast<const char*>(p + 2), item));
        return TWRC_SUCCESS;
      }
      const uint32_t v = load(2);
      if (!ValueAllowed(c, v)) {
        cc = TWCC_BADVALUE;
        return TWRC_FAILURE;
      }
      c.current = v;
      return TWRC_SUCCESS;
    }
    case TWON_RANGE: {
      if (avail < sizeof(TW_RANGE) || item > 4) break;
      // CurrentValue sits at offset 18, after ItemType (2) and the Min, Max, Step and Default
      // fields (4 bytes each). Only a range capability takes new bounds, and the current value is
      // stored without a ValueAllowed check.
      const uint32_t cur = load(18);
      if (c.kind == CapKind::kRange) {
        c.min = load(2);
        c.max = load(6);
        c.step = load(10);
      }
      c.current = cur;
      return TWRC_SUCCESS;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const std::size_t header = cap.ConType == TWON_ENUMERATION ? 14 : 6;
      if (avail < header) break;
      uint32_t n;
      std::memcpy(&n, p + 2, 4);
      // The count check keeps n items of the given size within the block. String lists are
      // refused.
      if (item == 0 || n == 0 || n > (avail - header) / item || IsString(type)) break;
      std::vector<uint32_t> items;
      for (uint32_t i = 0; i < n; ++i) items.push_back(load(header + i * item));
      uint32_t cur = 0;
      if (cap.ConType == TWON_ENUMERATION) std::memcpy(&cur, p + 6, 4);
      // An array has no current index, so its first item becomes current. The default stays
      // unchanged while the capability becomes an enumeration of the new list.
      if (cur >= n) break;
      c.list = items;
      c.kind = CapKind::kEnum;
      c.current = items[cur];
      return TWRC_SUCCESS;
    }
    default:
      break;
  }
  cc = TWCC_BADVALUE;
  return TWRC_FAILURE;
}

uint16_t CapabilityOp(Source& s, uint16_t msg, TW_CAPABILITY* cap, uint16_t& cc) {
  if (cap == nullptr) {
    Violation("DAT_CAPABILITY without data");
    cc = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  const bool query = msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT;
  // Queries are allowed in any state from kSourceOpen onward, while MSG_SET and MSG_RESET are
  // allowed only in kSourceOpen.
  if (query ? (s.state < State::kSourceOpen) : (s.state != State::kSourceOpen)) {
    Violation("capability " + std::to_string(msg) + " in state " + StateText(s.state));
    cc = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  if (msg == MSG_SET) return SetCap(s, *cap, cc);
  auto it = s.caps.find(cap->Cap);
  // For a known capability, any message other than a query, MSG_SET or MSG_RESET fails with
  // TWCC_BADPROTOCOL.
  if (it == s.caps.end() || (!query && msg != MSG_RESET)) {
    cc = it == s.caps.end() ? TWCC_CAPUNSUPPORTED : TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
  }
  Cap& c = it->second;
  // MSG_RESET then answers like MSG_GET, with the capability's natural container.
  if (msg == MSG_RESET) c.current = c.def;
  uint16_t con = NaturalContainer(c);
  if (msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT) con = TWON_ONEVALUE;
  const bool overridden = s.containerOverride.count(cap->Cap) != 0;
  // A test override replaces the container even for MSG_GETCURRENT and MSG_GETDEFAULT.
  if (auto o = s.containerOverride.find(cap->Cap); o != s.containerOverride.end()) con = o->second;
  if (msg == MSG_GET && !overridden && S().twain2 && (S().app.SupportedGroups & DF_APP2) &&
      c.itemType == TWTY_BOOL && c.kind == CapKind::kOne) {
    // TWAIN 2 sources answer a Boolean with the enumeration of both values.
    Cap e = c;
    e.kind = CapKind::kEnum;
    e.list = {0, 1};
    e.current = c.current != 0 ? 1 : 0;
    // Any nonzero Boolean, 0xFFFF included, is reported as 1.
    e.def = c.def != 0 ? 1 : 0;
    cap->hContainer = BuildContainer(e, TWON_ENUMERATION);
    cap->ConType = TWON_ENUMERATION;
    return TWRC_SUCCESS;
  }

  if (msg == MSG_GETDEFAULT) {
    Cap d = c;
    // The copy makes a one-value container carry the default, and in an enumeration the current
    // index then equals the default index.
    d.current = d.def;
    cap->hContainer = BuildContainer(d, con);
  } else {
    cap->hContainer = BuildContainer(c, con);
  }
  cap->ConType = con;
  return TWRC_SUCCESS;
}

uint32_t CapValue(Source& s, uint16_t cap) {
  // Before the source is open, the value comes from configuredCaps, and a missing capability gives
  // 0. The result is raw, so a FIX32 value still uses Fix encoding.
  const auto& caps = s.state >= State::kSourceOpen ? s.caps : s.configuredCaps;
  auto it = caps.find(cap);
  return it == caps.end() ? 0 : it->second.current;
}

}  // namespace simdsm
