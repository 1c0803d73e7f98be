// The capabilities of a TWAIN source: getting and setting them through the
// manager, generic and typed, and the file transfer's setup.
#include <algorithm>
#include <cstring>

#include "MarletTwainUtils.h"
#include "UnMarletTwain.h"

namespace pagrin {

using namespace twain;

namespace {

// Every mode besides the three named ones, rcGet among them, is sent as MSG_GET, which asks for
// all the values the source allows rather than only one.
uint16_t ModeMessage(TRetrieveCap mode) {
  switch (mode) {
    case TRetrieveCap::rcGetCurrent:
      return MSG_GETCURRENT;
    case TRetrieveCap::rcGetDefault:
      return MSG_GETDEFAULT;
    case TRetrieveCap::rcReset:
      return MSG_RESET;
    default:
      return MSG_GET;
  }
}

// Anything that is neither file nor memory transfer is sent as native transfer.
uint16_t TransferModeValue(TTwainTransferMode m) {
  switch (m) {
    case TTwainTransferMode::ttmFile:
      return TWSX_FILE;
    case TTwainTransferMode::ttmMemory:
      return TWSX_MEMORY;
    default:
      return TWSX_NATIVE;
  }
}

uint16_t FormatValue(TTwainFormat f) {
  // tfUnknown is sent as BMP; every other format passes its enum value through unchanged as the
  // TWFF_ code.
  return f == TTwainFormat::tfUnknown ? TWFF_BMP : static_cast<uint16_t>(f);
}

template <typename T>
T LoadItem(const std::vector<uint8_t>& item) {
  // Copies at most sizeof(T) bytes into a zeroed T, so an item shorter than T leaves the rest zero
  // and a longer one is cut.
  T v{};
  std::memcpy(&v, item.data(), std::min(sizeof v, item.size()));
  return v;
}

}  // namespace

// ---- capabilities ----------------------------------------------------------

TCapabilityRet TTwainSource::ResultToCapabilityRet(uint16_t rc) {
  if (rc == TWRC_SUCCESS) return TCapabilityRet::crSuccess;
  // The condition code is asked for only on failure, right after the failing call, since it
  // describes the latest operation; unknown codes count as a bad operation.
  switch (GetReturnStatus()) {
    case TWCC_LOWMEMORY:
      return TCapabilityRet::crLowMemory;
    case TWCC_SEQERROR:
      return TCapabilityRet::crInvalidState;
    case TWCC_CAPUNSUPPORTED:
      return TCapabilityRet::crUnsupported;
    case TWCC_CAPBADOPERATION:
      return TCapabilityRet::crBadOperation;
    case TWCC_CAPSEQERROR:
      return TCapabilityRet::crDependencyError;
    default:
      return TCapabilityRet::crBadOperation;
  }
}

TCapabilityRet TTwainSource::GetCapabilityRec(uint16_t cap, TW_HANDLE& handle, TRetrieveCap mode,
                                              uint16_t& container) {
  if (!loaded_ || owner_ == nullptr) return TCapabilityRet::crInvalidState;
  TW_CAPABILITY c{};
  c.Cap = cap;
  // TWON_DONTCARE16 lets the source choose the container type; the caller gets it back in
  // `container`.
  c.ConType = TWON_DONTCARE16;
  c.hContainer = nullptr;
  const uint16_t rc = Call(DG_CONTROL, DAT_CAPABILITY, ModeMessage(mode), &c);
  const TCapabilityRet ret = ResultToCapabilityRet(rc);
  // On success the caller owns the handle and must free it through the owner's memory; a success
  // that brings no handle becomes crBadOperation, with nothing to free.
  if (ret == TCapabilityRet::crSuccess) {
    handle = c.hContainer;
    container = c.ConType;
    if (handle == nullptr) return TCapabilityRet::crBadOperation;
  } else if (c.hContainer != nullptr) {
    // A failed call may still leave a container behind; it is freed here, so on failure the caller
    // owns nothing.
    owner_->memory_.Free(c.hContainer);
  }
  return ret;
}

// The handle stays the caller's to free after the call, as SetWith does.
TCapabilityRet TTwainSource::SetCapabilityRec(uint16_t cap, uint16_t conType, TW_HANDLE handle) {
  if (!loaded_ || owner_ == nullptr) return TCapabilityRet::crInvalidState;
  TW_CAPABILITY c{};
  c.Cap = cap;
  c.ConType = conType;
  c.hContainer = handle;
  return ResultToCapabilityRet(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c));
}

TCapabilityRet TTwainSource::ReadContainerOf(uint16_t cap, TRetrieveCap mode, uint16_t expected,
                                             TW_HANDLE memHandle, CapContainer& out) {
  // With a caller-given memHandle the source is not asked: that handle is read as a container of
  // type `expected`. In every path that reaches the read, the handle is freed before returning.
  TW_HANDLE h = memHandle;
  uint16_t con = expected;
  if (h == nullptr) {
    if (!loaded_ || owner_ == nullptr) return TCapabilityRet::crInvalidState;
    const TCapabilityRet ret = GetCapabilityRec(cap, h, mode, con);
    if (ret != TCapabilityRet::crSuccess) return ret;
  }
  // A default TwainMemory is used only when there is no owner, which only a caller-given handle
  // can reach.
  const TwainMemory memory = owner_ != nullptr ? owner_->memory_ : TwainMemory();
  // With TWON_DONTCARE16 expected, any container type is read.
  if (expected != TWON_DONTCARE16 && con != expected) {
    memory.Free(h);
    return TCapabilityRet::crInvalidContainer;
  }
  std::optional<CapContainer> c;
  {
    const TwainLockedHandle locked(memory, h);
    c = ReadContainer(con, locked.Data(), locked.Bytes().size());
  }
  memory.Free(h);
  // Data that ReadContainer cannot parse reads as unsupported.
  if (!c) return TCapabilityRet::crUnsupported;
  out = std::move(*c);
  return TCapabilityRet::crSuccess;
}

TCapabilityRet TTwainSource::ReadOneValueOf(uint16_t cap, TRetrieveCap mode, TW_HANDLE memHandle,
                                            CapContainer& out) {
  // A caller-given handle must already hold one value. From the source any type is read, and an
  // enumeration is cut to its current item, or its default one for rcGetDefault; e.g. items {100,
  // 200, 300} with currentIndex 1 become the one value 200.
  const uint16_t expected = memHandle != nullptr ? TWON_ONEVALUE : TWON_DONTCARE16;
  const auto ret = ReadContainerOf(cap, mode, expected, memHandle, out);
  if (ret != TCapabilityRet::crSuccess || out.conType == TWON_ONEVALUE) return ret;
  if (out.conType != TWON_ENUMERATION) return TCapabilityRet::crInvalidContainer;
  const uint32_t index = mode == TRetrieveCap::rcGetDefault ? out.defaultIndex : out.currentIndex;
  // An index past the items, as a source may report, makes the answer an invalid container instead
  // of a read past the end.
  if (index >= out.items.size()) return TCapabilityRet::crInvalidContainer;
  out.items = {out.items[index]};
  out.conType = TWON_ONEVALUE;
  return ret;
}

TCapabilityRet TTwainSource::GetOneValue(uint16_t cap, uint16_t& itemType, std::string& value,
                                         TRetrieveCap mode, TW_HANDLE memHandle) {
  CapContainer c;
  const auto ret = ReadOneValueOf(cap, mode, memHandle, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  itemType = c.itemType;
  // ReadOneValueOf leaves exactly one item, so Texts() has exactly one entry.
  value = c.Texts()[0];
  return ret;
}

TCapabilityRet TTwainSource::GetRangeValue(uint16_t cap, uint16_t& itemType, std::string& min,
                                           std::string& max, std::string& step, std::string& def,
                                           std::string& current, TW_HANDLE memHandle) {
  CapContainer c;
  // A range is always read with rcGet; its five texts are read in the order min, max, step,
  // default, current.
  const auto ret = ReadContainerOf(cap, TRetrieveCap::rcGet, TWON_RANGE, memHandle, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  itemType = c.itemType;
  const auto t = c.Texts();
  min = t[0];
  max = t[1];
  step = t[2];
  def = t[3];
  current = t[4];
  return ret;
}

TCapabilityRet TTwainSource::GetEnumerationValue(uint16_t cap, uint16_t& itemType,
                                                 std::vector<std::string>& list, int& current,
                                                 int& def, TRetrieveCap mode, TW_HANDLE memHandle) {
  CapContainer c;
  const auto ret = ReadContainerOf(cap, mode, TWON_ENUMERATION, memHandle, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  itemType = c.itemType;
  list = c.Texts();
  // The indices point into `list`; they are copied unchecked.
  current = static_cast<int>(c.currentIndex);
  def = static_cast<int>(c.defaultIndex);
  return ret;
}

TCapabilityRet TTwainSource::GetArrayValue(uint16_t cap, uint16_t& itemType,
                                           std::vector<std::string>& list, TW_HANDLE memHandle) {
  CapContainer c;
  const auto ret = ReadContainerOf(cap, TRetrieveCap::rcGet, TWON_ARRAY, memHandle, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  itemType = c.itemType;
  list = c.Texts();
  return ret;
}

namespace {
// Runs a set with a container built for it and frees the container after.
template <typename Build>
TCapabilityRet SetWith(TTwainSource& s, uint16_t cap, uint16_t conType, uint16_t itemType,
                       Build build) {
  // State and item type are checked before anything is built, so a set that cannot run allocates
  // nothing; an item type whose size is 0 is refused.
  if (!s.Loaded() || s.Owner() == nullptr) return TCapabilityRet::crInvalidState;
  if (TwainItemSize(itemType) == 0) return TCapabilityRet::crUnsupported;
  const TwainMemory& memory = s.Owner()->Memory();
  TW_HANDLE h = build(memory);
  // A build that yields no handle counts as low memory.
  if (h == nullptr) return TCapabilityRet::crLowMemory;
  const TCapabilityRet ret = s.SetCapabilityRec(cap, conType, h);
  // The container is freed whatever the set returned.
  memory.Free(h);
  return ret;
}
}  // namespace

// `value` points to one item of itemType, read in that type's size.
TCapabilityRet TTwainSource::SetOneValue(uint16_t cap, uint16_t itemType, const void* value) {
  return SetWith(*this, cap, TWON_ONEVALUE, itemType,
                 [&](const TwainMemory& m) { return BuildOneValue(itemType, value, m); });
}

TCapabilityRet TTwainSource::SetRangeValue(uint16_t cap, uint16_t itemType, uint32_t min,
                                           uint32_t max, uint32_t step, uint32_t current) {
  return SetWith(*this, cap, TWON_RANGE, itemType, [&](const TwainMemory& m) {
    return BuildRange(itemType, min, max, step, current, m);
  });
}

// Each list entry points to one item of itemType; currentIndex picks the current one among them.
TCapabilityRet TTwainSource::SetEnumerationValue(uint16_t cap, uint16_t itemType,
                                                 uint32_t currentIndex,
                                                 const std::vector<const void*>& list) {
  return SetWith(*this, cap, TWON_ENUMERATION, itemType, [&](const TwainMemory& m) {
    return BuildEnumeration(itemType, currentIndex, list, m);
  });
}

TCapabilityRet TTwainSource::SetArrayValue(uint16_t cap, uint16_t itemType,
                                           const std::vector<const void*>& list) {
  return SetWith(*this, cap, TWON_ARRAY, itemType,
                 [&](const TwainMemory& m) { return BuildArray(itemType, list, m); });
}

// ---- typed capabilities ----------------------------------------------------

TCapabilityRet TTwainSource::ChangeTransferMode(TTwainTransferMode mode) {
  const uint16_t v = TransferModeValue(mode);
  const auto ret = SetOneValue(ICAP_XFERMECH, TWTY_UINT16, &v);
  // The mode is stored even when the source refuses it.
  transferMode_ = mode;
  return ret;
}

TCapabilityRet TTwainSource::SetCapXferCount(int value) {
  // The int is cut to 16 bits, so -1 goes out as 0xFFFF.
  const auto v = static_cast<uint16_t>(value);
  return SetOneValue(CAP_XFERCOUNT, TWTY_UINT16, &v);
}

TCapabilityRet TTwainSource::GetCapXferCount(int& value, TRetrieveCap mode) {
  CapContainer c;
  const auto ret = ReadOneValueOf(CAP_XFERCOUNT, mode, nullptr, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  // Only an INT16 answer is read, so 0xFFFF comes back as -1.
  if (c.itemType != TWTY_INT16) return TCapabilityRet::crUnsupported;
  value = LoadItem<int16_t>(c.items[0]);
  return ret;
}

TCapabilityRet TTwainSource::GetEnumUInt16(uint16_t cap, TRetrieveCap mode, int& value,
                                           std::vector<int>& supported) {
  CapContainer c;
  const auto ret = ReadContainerOf(cap, mode, TWON_DONTCARE16, nullptr, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  if (c.itemType != TWTY_UINT16 || (c.conType != TWON_ENUMERATION && c.conType != TWON_ONEVALUE)) {
    return TCapabilityRet::crUnsupported;
  }
  supported.clear();
  for (const auto& it : c.items) supported.push_back(LoadItem<uint16_t>(it));
  // A one-value answer is its own current and default value.
  const uint32_t idx = c.conType == TWON_ONEVALUE
                           ? 0
                           : (mode == TRetrieveCap::rcGetDefault ? c.defaultIndex : c.currentIndex);
  value = idx < supported.size() ? supported[idx] : -1;
  return ret;
}

TCapabilityRet TTwainSource::SetICapUnits(TTwainUnit value) {
  const auto v = static_cast<uint16_t>(value);
  return SetOneValue(ICAP_UNITS, TWTY_UINT16, &v);
}

TCapabilityRet TTwainSource::GetICapUnits(TTwainUnit& value, std::vector<TTwainUnit>& supported,
                                          TRetrieveCap mode) {
  return GetEnumMapped(ICAP_UNITS, mode, value, supported, [](int x) {
    // Codes 0 to 5 keep their number as a TTwainUnit; any other becomes tuUnknown.
    return x >= 0 && x <= 5 ? static_cast<TTwainUnit>(x) : TTwainUnit::tuUnknown;
  });
}

TCapabilityRet TTwainSource::SetIPixelFlavor(TTwainPixelFlavor value) {
  const auto v = static_cast<uint16_t>(value);
  return SetOneValue(ICAP_PIXELFLAVOR, TWTY_UINT16, &v);
}

TCapabilityRet TTwainSource::GetIPixelFlavor(TTwainPixelFlavor& value,
                                             std::vector<TTwainPixelFlavor>& supported,
                                             TRetrieveCap mode) {
  return GetEnumMapped(ICAP_PIXELFLAVOR, mode, value, supported, [](int x) {
    // Only codes 0 and 1 have a flavor; every other becomes tpfUnknown.
    return x == 0 ? TTwainPixelFlavor::tpfChocolate
                  : (x == 1 ? TTwainPixelFlavor::tpfVanilla : TTwainPixelFlavor::tpfUnknown);
  });
}

TCapabilityRet TTwainSource::SetIPixelType(TTwainPixelType value) {
  const auto v = static_cast<uint16_t>(value);
  return SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, &v);
}

TCapabilityRet TTwainSource::GetIPixelType(TTwainPixelType& value,
                                           std::vector<TTwainPixelType>& supported,
                                           TRetrieveCap mode) {
  return GetEnumMapped(ICAP_PIXELTYPE, mode, value, supported, [](int x) {
    // Codes 0 to 8 keep their number; others become tbdUnknown.
    return x >= 0 && x <= 8 ? static_cast<TTwainPixelType>(x) : TTwainPixelType::tbdUnknown;
  });
}

TCapabilityRet TTwainSource::SetIBitDepth(int value) {
  const auto v = static_cast<uint16_t>(value);
  return SetOneValue(ICAP_BITDEPTH, TWTY_UINT16, &v);
}

TCapabilityRet TTwainSource::GetIBitDepth(int& value, std::vector<int>& supported,
                                          TRetrieveCap mode) {
  return GetEnumUInt16(ICAP_BITDEPTH, mode, value, supported);
}

TCapabilityRet TTwainSource::SetIXResolution(double value) {
  const TW_FIX32 f = FloatToFix32(value);
  // Rounded to the nearest 1/65536, e.g. 300.0 becomes Whole 300, Frac 0.
  return SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, &f);
}

TCapabilityRet TTwainSource::SetIYResolution(double value) {
  const TW_FIX32 f = FloatToFix32(value);
  return SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, &f);
}

TCapabilityRet TTwainSource::GetResolution(uint16_t cap, double& value, std::vector<double>& values,
                                           TRetrieveCap mode) {
  CapContainer c;
  const auto ret = ReadContainerOf(cap, mode, TWON_DONTCARE16, nullptr, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  // Resolutions must come as an enumeration or an array of FIX32 items; one value or a range is
  // unsupported here.
  if ((c.conType != TWON_ENUMERATION && c.conType != TWON_ARRAY) || c.itemType != TWTY_FIX32) {
    return TCapabilityRet::crUnsupported;
  }
  values.clear();
  for (const auto& it : c.items) values.push_back(Fix32ToFloat(LoadItem<TW_FIX32>(it)));
  // `value` stays 0 for an array and for an enumeration whose index is out of range; only `values`
  // is filled then.
  value = 0;
  if (c.conType == TWON_ENUMERATION) {
    const uint32_t idx = mode == TRetrieveCap::rcGetDefault ? c.defaultIndex : c.currentIndex;
    if (idx < values.size()) value = values[idx];
  }
  return ret;
}

TCapabilityRet TTwainSource::GetIXResolution(double& value, std::vector<double>& values,
                                             TRetrieveCap mode) {
  return GetResolution(ICAP_XRESOLUTION, value, values, mode);
}

TCapabilityRet TTwainSource::GetIYResolution(double& value, std::vector<double>& values,
                                             TRetrieveCap mode) {
  return GetResolution(ICAP_YRESOLUTION, value, values, mode);
}

TCapabilityRet TTwainSource::GetPhysical(uint16_t cap, double& value, TRetrieveCap mode) {
  CapContainer c;
  const auto ret = ReadOneValueOf(cap, mode, nullptr, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  if (c.itemType != TWTY_FIX32) return TCapabilityRet::crUnsupported;
  // E.g. Whole 8 with Frac 0x8000 reads as 8.5.
  value = Fix32ToFloat(LoadItem<TW_FIX32>(c.items[0]));
  return ret;
}

TCapabilityRet TTwainSource::GetIPhysicalWidth(double& value, TRetrieveCap mode) {
  return GetPhysical(ICAP_PHYSICALWIDTH, value, mode);
}

TCapabilityRet TTwainSource::GetIPhysicalHeight(double& value, TRetrieveCap mode) {
  return GetPhysical(ICAP_PHYSICALHEIGHT, value, mode);
}

TCapabilityRet TTwainSource::GetBoolCap(uint16_t cap, bool& value) {
  CapContainer c;
  const auto ret = ReadOneValueOf(cap, TRetrieveCap::rcGet, nullptr, c);
  if (ret != TCapabilityRet::crSuccess) return ret;
  if (c.itemType != TWTY_BOOL) return TCapabilityRet::crUnsupported;
  value = LoadItem<uint16_t>(c.items[0]) != 0;  // any non-zero TW_BOOL is true
  return ret;
}

// Each of these reads one TW_BOOL with rcGet; an enumeration answer yields its current item.
TCapabilityRet TTwainSource::GetUIControllable(bool& value) {
  return GetBoolCap(CAP_UICONTROLLABLE, value);
}
TCapabilityRet TTwainSource::GetFeederLoaded(bool& value) {
  return GetBoolCap(CAP_FEEDERLOADED, value);
}
TCapabilityRet TTwainSource::GetFeederEnabled(bool& value) {
  return GetBoolCap(CAP_FEEDERENABLED, value);
}
TCapabilityRet TTwainSource::GetAutofeed(bool& value) {
  return GetBoolCap(CAP_AUTOFEED, value);
}

TCapabilityRet TTwainSource::SetFeederEnabled(uint16_t value) {
  // The caller's number goes out unchanged as the TW_BOOL.
  return SetOneValue(CAP_FEEDERENABLED, TWTY_BOOL, &value);
}

TCapabilityRet TTwainSource::SetAutoFeed(uint16_t value) {
  return SetOneValue(CAP_AUTOFEED, TWTY_BOOL, &value);
}

TCapabilityRet TTwainSource::SetImageDuplex(bool value) {
  const uint16_t v = value ? 1 : 0;
  return SetOneValue(CAP_DUPLEXENABLED, TWTY_BOOL, &v);
}

TCapabilityRet TTwainSource::SetIndicators(bool value) {
  const uint16_t v = value ? 1 : 0;
  return SetOneValue(CAP_INDICATORS, TWTY_BOOL, &v);
}

TCapabilityRet TTwainSource::SetImageBWThreshold(uint8_t value) {
  // The threshold only takes effect with threshold reduction, so that is set first and the
  // threshold is sent only if it succeeds.
  const uint16_t reduction = TWBR_THRESHOLD;
  const auto ret = SetOneValue(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, &reduction);
  if (ret != TCapabilityRet::crSuccess) return ret;
  return SetFix32Whole(ICAP_THRESHOLD, value);
}

TCapabilityRet TTwainSource::SetFix32Whole(uint16_t cap, int value) {
  // Only a whole number is sent, e.g. 128 becomes Whole 128, Frac 0; the int is cut to 16 bits.
  TW_FIX32 f{};
  f.Whole = static_cast<int16_t>(value);
  f.Frac = 0;
  return SetOneValue(cap, TWTY_FIX32, &f);
}

TCapabilityRet TTwainSource::SetImageRotation(int value) {
  return SetFix32Whole(ICAP_ROTATION, value);
}
TCapabilityRet TTwainSource::SetImageBrightness(int value) {
  return SetFix32Whole(ICAP_BRIGHTNESS, value);
}
TCapabilityRet TTwainSource::SetImageContrast(int value) {
  return SetFix32Whole(ICAP_CONTRAST, value);
}

TCapabilityRet TTwainSource::SetImagelayoutFrame(double left, double top, double right,
                                                 double bottom) {
  // Only loaded_ is checked here; the frame goes out in the image-layout triplet, all other layout
  // fields zero, each edge rounded as FloatToFix32 does (8.5 becomes Whole 8, Frac 0x8000).
  if (!loaded_) return TCapabilityRet::crInvalidState;
  TW_IMAGELAYOUT l{};
  l.Frame.Left = FloatToFix32(left);
  l.Frame.Top = FloatToFix32(top);
  l.Frame.Right = FloatToFix32(right);
  l.Frame.Bottom = FloatToFix32(bottom);
  return ResultToCapabilityRet(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l));
}

bool TTwainSource::SetupFileTransfer(const std::string& fileName, TTwainFormat format) {
  if (!loaded_) return false;
  TW_SETUPFILEXFER f{};
  // The name is written into the triplet's fixed-size FileName field; the call reports only
  // whether the source accepted the MSG_SET.
  WriteTwainFileName(f.FileName, sizeof f.FileName, fileName);
  f.Format = FormatValue(format);
  return Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f) == TWRC_SUCCESS;
}

}  // namespace pagrin
