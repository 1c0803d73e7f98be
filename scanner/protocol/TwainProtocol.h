// The TWAIN protocol as both sides of DSM_Entry see it: the records, codes and
// capability numbers this program uses, with the binary layout the standard
// fixes (2-byte packing, fixed-width integers, 8-byte handles on 64-bit Linux).
// Shared by the application side and the simulated source manager; plain C++
// with no dependencies, so the manager can include it without Qt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pagrin::twain {

using TW_INT8 = int8_t;
using TW_INT16 = int16_t;
using TW_INT32 = int32_t;
using TW_UINT8 = uint8_t;
using TW_UINT16 = uint16_t;
using TW_UINT32 = uint32_t;
using TW_BOOL = uint16_t;
using TW_UINTPTR = uintptr_t;
using TW_HANDLE = void*;
using TW_MEMREF = void*;
using TW_STR32 = char[34];
using TW_STR64 = char[66];
using TW_STR128 = char[130];
using TW_STR255 = char[256];

#pragma pack(push, 2)

// Fixed-point number: the value is Whole plus Frac/65536, so 300.5 is Whole 300 and Frac 32768,
// and -1.25 is Whole -2 and Frac 49152.
struct TW_FIX32 {
  TW_INT16 Whole;
  TW_UINT16 Frac;
};

// Four fixed-point edges, 16 bytes in all. In TW_IMAGELAYOUT these edges are in the units
// ICAP_UNITS selects.
struct TW_FRAME {
  TW_FIX32 Left;
  TW_FIX32 Top;
  TW_FIX32 Right;
  TW_FIX32 Bottom;
};

// Info is a 34-byte string after four 16-bit fields, so it starts at offset 8 and the record takes
// 42 bytes.
struct TW_VERSION {
  TW_UINT16 MajorNum;
  TW_UINT16 MinorNum;
  TW_UINT16 Language;
  TW_UINT16 Country;
  TW_STR32 Info;
};

// With 2-byte packing SupportedGroups sits at offset 50. Natural alignment would move it to 52 and
// shift every later field, which the asserts below would catch.
struct TW_IDENTITY {
  TW_UINT32 Id;
  TW_VERSION Version;
  // ProtocolMajor and ProtocolMinor give the TWAIN protocol version the side follows, separate
  // from the product version in Version.
  TW_UINT16 ProtocolMajor;
  TW_UINT16 ProtocolMinor;
  // SupportedGroups combines DG_ bits for the data groups handled with the DF_ flags defined
  // further down.
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer;
  TW_STR32 ProductFamily;
  TW_STR32 ProductName;
};

// ItemType is a TWTY_ code naming what the 32-bit Item holds. Packing puts Item at offset 2,
// giving 6 bytes instead of 8.
struct TW_ONEVALUE {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
};

struct TW_RANGE {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue;
  TW_UINT32 MaxValue;
  TW_UINT32 StepSize;
  TW_UINT32 DefaultValue;
  TW_UINT32 CurrentValue;
};

// ItemList is the first of NumItems items, each TwainItemSize(ItemType) bytes, so the container
// needs 14 + n*size bytes. For example, three TWTY_UINT16 items need 14 + 6 = 20 bytes.
// CurrentIndex and DefaultIndex index into that list.
struct TW_ENUMERATION {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT32 CurrentIndex;
  TW_UINT32 DefaultIndex;
  TW_UINT8 ItemList[1];
};

// Same trailing-list layout as the enumeration but with the list at offset 6. Four TWTY_UINT32
// items take 6 + 16 = 22 bytes.
struct TW_ARRAY {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT8 ItemList[1];
};

// Cap is a capability number and ConType a TWON_ code. hContainer is a handle to a container of
// that type, allocated, locked and freed with the manager's memory functions.
struct TW_CAPABILITY {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
};

// ShowUI and ModalUI are 16-bit booleans. hParent sits at offset 4 because of the 2-byte packing,
// making the record 12 bytes.
struct TW_USERINTERFACE {
  TW_BOOL ShowUI;
  TW_BOOL ModalUI;
  TW_HANDLE hParent;
};

// pEvent points at a TwainMessage. TWMessage carries the MSG_ code the source reports back for
// that event, such as MSG_XFERREADY or MSG_CLOSEDSREQ.
struct TW_EVENT {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
};

// Count is the number of transfers still pending. EOJ follows at offset 2 under the packing.
struct TW_PENDINGXFERS {
  TW_UINT16 Count;
  TW_UINT32 EOJ;
};

struct TW_SETUPMEMXFER {
  TW_UINT32 MinBufSize;
  TW_UINT32 MaxBufSize;
  TW_UINT32 Preferred;
};

// FileName fills 256 bytes, so Format (a TWFF_ value) lands at offset 256 and the record takes 260
// bytes.
struct TW_SETUPFILEXFER {
  TW_STR255 FileName;
  TW_UINT16 Format;
  TW_INT16 VRefNum;
};

// PixelType holds a TWPT_ value and the resolutions are fixed-point. BitsPerSample has room for
// eight samples whatever SamplesPerPixel says.
struct TW_IMAGEINFO {
  TW_FIX32 XResolution;
  TW_FIX32 YResolution;
  TW_INT32 ImageWidth;
  TW_INT32 ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
};

// Flags combines TWMF_ bits saying who owns the buffer and how TheMem is to be read. TheMem starts
// at offset 8, after the two 32-bit fields.
struct TW_MEMORY {
  TW_UINT32 Flags;
  TW_UINT32 Length;
  TW_MEMREF TheMem;
};

// Memory begins at offset 26, after one 16-bit and six 32-bit fields, so the whole record is 26 +
// 16 = 42 bytes.
struct TW_IMAGEMEMXFER {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow;
  TW_UINT32 Columns;
  TW_UINT32 Rows;
  TW_UINT32 XOffset;
  TW_UINT32 YOffset;
  TW_UINT32 BytesWritten;
  TW_MEMORY Memory;
};

struct TW_IMAGELAYOUT {
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber;
  TW_UINT32 PageNumber;
  TW_UINT32 FrameNumber;
};

// ConditionCode is a TWCC_ value, read with DAT_STATUS after a call returns TWRC_FAILURE.
struct TW_STATUS {
  TW_UINT16 ConditionCode;
  TW_UINT16 Data;
};

struct TW_ELEMENT8 {
  TW_UINT8 Index;
  TW_UINT8 Channel1;
  TW_UINT8 Channel2;
  TW_UINT8 Channel3;
};

// 256 four-byte colour entries after two 16-bit fields: 4 + 1024 = 1028 bytes. NumColors says how
// many entries are used.
struct TW_PALETTE8 {
  TW_UINT16 NumColors;
  TW_UINT16 PaletteType;
  TW_ELEMENT8 Colors[256];
};

// The manager's one entry point, looked up by the name "DSM_Entry". The
// application's notification callback (TWAIN 2) has the same form: the manager
// calls it with the source as origin and the application as destination.
using DSMENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                                   TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
// The symbol name looked up in the manager library to reach the DSMENTRYPROC above.
inline constexpr const char* kDsmEntryName = "DSM_Entry";

// The memory functions of a TWAIN 2 manager (DAT_ENTRYPOINT): every handle that
// a source gives or takes is allocated, locked and freed with them.
using DSM_MEMALLOCATE = TW_HANDLE (*)(TW_UINT32 size);
using DSM_MEMFREE = void (*)(TW_HANDLE handle);
using DSM_MEMLOCK = TW_MEMREF (*)(TW_HANDLE handle);
using DSM_MEMUNLOCK = void (*)(TW_HANDLE handle);

// Five 8-byte function pointers after the 32-bit Size, each starting at an even offset under the
// packing: 4 + 5*8 = 44 bytes.
struct TW_ENTRYPOINT {
  TW_UINT32 Size;  // set by the application to sizeof(TW_ENTRYPOINT)
  DSMENTRYPROC DSM_Entry;
  DSM_MEMALLOCATE DSM_MemAllocate;
  DSM_MEMFREE DSM_MemFree;
  DSM_MEMLOCK DSM_MemLock;
  DSM_MEMUNLOCK DSM_MemUnlock;
};

// Registration of the application's callback with a source (TWAIN 2).
// TW_CALLBACK's reference constant is 32 bits on this platform, TW_CALLBACK2's
// pointer-sized.
struct TW_CALLBACK {
  // CallBackProc is the application's DSMENTRYPROC-shaped function, stored as an untyped pointer.
  TW_MEMREF CallBackProc;
  TW_UINT32 RefCon;
  TW_INT16 Message;
};

// Same as TW_CALLBACK but with a pointer-sized RefCon, so Message moves from offset 12 to 16.
struct TW_CALLBACK2 {
  TW_MEMREF CallBackProc;
  TW_UINTPTR RefCon;
  TW_INT16 Message;
};

#pragma pack(pop)

// Layout checks: these are the bytes that cross the library boundary.
static_assert(sizeof(TW_FIX32) == 4);
// Every size and offset here matches the packed layout. A change to any field order or type, or to
// the packing, stops the build instead of corrupting data at the boundary.
static_assert(sizeof(TW_FRAME) == 16);
static_assert(sizeof(TW_VERSION) == 42 && offsetof(TW_VERSION, Info) == 8);
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_IDENTITY, Version) == 4 && offsetof(TW_IDENTITY, ProtocolMajor) == 46 &&
              offsetof(TW_IDENTITY, ProtocolMinor) == 48 &&
              offsetof(TW_IDENTITY, SupportedGroups) == 50 &&
              offsetof(TW_IDENTITY, Manufacturer) == 54 &&
              offsetof(TW_IDENTITY, ProductFamily) == 88 &&
              offsetof(TW_IDENTITY, ProductName) == 122);
static_assert(sizeof(TW_ONEVALUE) == 6 && offsetof(TW_ONEVALUE, Item) == 2);
static_assert(sizeof(TW_RANGE) == 22 && offsetof(TW_RANGE, MinValue) == 2 &&
              offsetof(TW_RANGE, MaxValue) == 6 && offsetof(TW_RANGE, StepSize) == 10 &&
              offsetof(TW_RANGE, DefaultValue) == 14 && offsetof(TW_RANGE, CurrentValue) == 18);
static_assert(offsetof(TW_ENUMERATION, NumItems) == 2 &&
              offsetof(TW_ENUMERATION, CurrentIndex) == 6 &&
              offsetof(TW_ENUMERATION, DefaultIndex) == 10 &&
              offsetof(TW_ENUMERATION, ItemList) == 14);
static_assert(offsetof(TW_ARRAY, NumItems) == 2 && offsetof(TW_ARRAY, ItemList) == 6);
// Every check from here on counts handles and pointers as 8 bytes. A 32-bit build stops at this
// message instead of failing at a less clear size check below.
static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit builds");
// 2 + 2 + 8 = 12 bytes. The handle is not padded out to an 8-byte boundary.
static_assert(sizeof(TW_CAPABILITY) == 12 && offsetof(TW_CAPABILITY, hContainer) == 4);
static_assert(sizeof(TW_USERINTERFACE) == 12 && offsetof(TW_USERINTERFACE, hParent) == 4);
// An 8-byte pointer followed by a 16-bit message, with no tail padding under 2-byte packing.
static_assert(sizeof(TW_EVENT) == 10 && offsetof(TW_EVENT, TWMessage) == 8);
static_assert(sizeof(TW_PENDINGXFERS) == 6 && offsetof(TW_PENDINGXFERS, EOJ) == 2);
static_assert(sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_SETUPFILEXFER) == 260 && offsetof(TW_SETUPFILEXFER, Format) == 256);
static_assert(sizeof(TW_IMAGEINFO) == 42 && offsetof(TW_IMAGEINFO, ImageWidth) == 8 &&
              offsetof(TW_IMAGEINFO, SamplesPerPixel) == 16 &&
              offsetof(TW_IMAGEINFO, BitsPerPixel) == 34 &&
              offsetof(TW_IMAGEINFO, PixelType) == 38);
static_assert(sizeof(TW_MEMORY) == 16 && offsetof(TW_MEMORY, TheMem) == 8);
static_assert(sizeof(TW_IMAGEMEMXFER) == 42 && offsetof(TW_IMAGEMEMXFER, BytesWritten) == 22 &&
              offsetof(TW_IMAGEMEMXFER, Memory) == 26);
static_assert(sizeof(TW_IMAGELAYOUT) == 28);
static_assert(sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_PALETTE8) == 1028 && offsetof(TW_PALETTE8, Colors) == 4);
static_assert(sizeof(TW_ENTRYPOINT) == 44 && offsetof(TW_ENTRYPOINT, DSM_Entry) == 4 &&
              offsetof(TW_ENTRYPOINT, DSM_MemAllocate) == 12 &&
              offsetof(TW_ENTRYPOINT, DSM_MemFree) == 20 &&
              offsetof(TW_ENTRYPOINT, DSM_MemLock) == 28 &&
              offsetof(TW_ENTRYPOINT, DSM_MemUnlock) == 36);
// Pointer 8 + RefCon 4 + Message 2 = 14 bytes.
static_assert(sizeof(TW_CALLBACK) == 14 && offsetof(TW_CALLBACK, RefCon) == 8 &&
              offsetof(TW_CALLBACK, Message) == 12);
// Pointer 8 + RefCon 8 + Message 2 = 18 bytes.
static_assert(sizeof(TW_CALLBACK2) == 18 && offsetof(TW_CALLBACK2, RefCon) == 8 &&
              offsetof(TW_CALLBACK2, Message) == 16);

// Data groups.
inline constexpr TW_UINT32 DG_CONTROL = 0x0001;
// The group values are distinct bits, so they can be combined in TW_IDENTITY.SupportedGroups.
inline constexpr TW_UINT32 DG_IMAGE = 0x0002;
inline constexpr TW_UINT32 DG_AUDIO = 0x0004;
// Flags in SupportedGroups (TWAIN 2): the manager, the application and the
// source each say that they follow the TWAIN 2 rules.
inline constexpr TW_UINT32 DF_DSM2 = 0x10000000;
// These flags sit in the high bits of SupportedGroups, clear of the DG_ bits below them.
inline constexpr TW_UINT32 DF_APP2 = 0x20000000;
inline constexpr TW_UINT32 DF_DS2 = 0x40000000;

// Data argument types.
inline constexpr TW_UINT16 DAT_NULL = 0x0000;
// A DSM_Entry call is chosen by its data group, data argument type and message together, and the
// data pointer then points at the record that DAT_ names.
inline constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
inline constexpr TW_UINT16 DAT_EVENT = 0x0002;
inline constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
inline constexpr TW_UINT16 DAT_PARENT = 0x0004;
inline constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
inline constexpr TW_UINT16 DAT_SETUPMEMXFER = 0x0006;
inline constexpr TW_UINT16 DAT_SETUPFILEXFER = 0x0007;
inline constexpr TW_UINT16 DAT_STATUS = 0x0008;
inline constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
inline constexpr TW_UINT16 DAT_CALLBACK = 0x0010;
inline constexpr TW_UINT16 DAT_CALLBACK2 = 0x0012;
inline constexpr TW_UINT16 DAT_IMAGEINFO = 0x0101;
inline constexpr TW_UINT16 DAT_IMAGELAYOUT = 0x0102;
inline constexpr TW_UINT16 DAT_IMAGEMEMXFER = 0x0103;
inline constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;
inline constexpr TW_UINT16 DAT_IMAGEFILEXFER = 0x0105;
inline constexpr TW_UINT16 DAT_PALETTE8 = 0x010A;
inline constexpr TW_UINT16 DAT_ENTRYPOINT = 0x0403;

// Messages.
inline constexpr TW_UINT16 MSG_NULL = 0x0000;
// The MSG_GET family reads a capability's container and MSG_SET writes one. MSG_RESET restores the
// default value.
inline constexpr TW_UINT16 MSG_GET = 0x0001;
inline constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
inline constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
inline constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
inline constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
inline constexpr TW_UINT16 MSG_SET = 0x0006;
inline constexpr TW_UINT16 MSG_RESET = 0x0007;
// MSG_XFERREADY to MSG_DEVICEEVENT are notifications that come from a source, not requests sent to
// one.
inline constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
inline constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
inline constexpr TW_UINT16 MSG_CLOSEDSOK = 0x0103;
inline constexpr TW_UINT16 MSG_DEVICEEVENT = 0x0104;
inline constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
inline constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
inline constexpr TW_UINT16 MSG_OPENDS = 0x0401;
inline constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
inline constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
inline constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
inline constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
inline constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
inline constexpr TW_UINT16 MSG_ENDXFER = 0x0701;
inline constexpr TW_UINT16 MSG_REGISTER_CALLBACK = 0x0902;

// Return codes.
inline constexpr TW_UINT16 TWRC_SUCCESS = 0;
// Only TWRC_FAILURE and TWRC_CHECKSTATUS ask the caller to read a condition code with DAT_STATUS.
inline constexpr TW_UINT16 TWRC_FAILURE = 1;
inline constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
inline constexpr TW_UINT16 TWRC_CANCEL = 3;
// TWRC_DSEVENT and TWRC_NOTDSEVENT answer MSG_PROCESSEVENT: whether the message belonged to the
// source or is the application's own.
inline constexpr TW_UINT16 TWRC_DSEVENT = 4;
inline constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
inline constexpr TW_UINT16 TWRC_XFERDONE = 6;
inline constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

// Condition codes.
inline constexpr TW_UINT16 TWCC_SUCCESS = 0;
// Only the codes this program uses are listed, so the numbering has gaps (7, 8, 17 to 19 and 21
// are absent).
inline constexpr TW_UINT16 TWCC_BUMMER = 1;
inline constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
inline constexpr TW_UINT16 TWCC_NODS = 3;
inline constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
inline constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
inline constexpr TW_UINT16 TWCC_BADCAP = 6;
inline constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
inline constexpr TW_UINT16 TWCC_BADVALUE = 10;
inline constexpr TW_UINT16 TWCC_SEQERROR = 11;
inline constexpr TW_UINT16 TWCC_BADDEST = 12;
inline constexpr TW_UINT16 TWCC_CAPUNSUPPORTED = 13;
inline constexpr TW_UINT16 TWCC_CAPBADOPERATION = 14;
inline constexpr TW_UINT16 TWCC_CAPSEQERROR = 15;
inline constexpr TW_UINT16 TWCC_DENIED = 16;
inline constexpr TW_UINT16 TWCC_PAPERJAM = 20;
inline constexpr TW_UINT16 TWCC_FILEWRITEERROR = 22;

// Container types.
inline constexpr TW_UINT16 TWON_ARRAY = 3;
// The TWON_ value goes in TW_CAPABILITY.ConType. The DONTCARE values are used where the caller
// leaves the container type to the other side.
inline constexpr TW_UINT16 TWON_ENUMERATION = 4;
inline constexpr TW_UINT16 TWON_ONEVALUE = 5;
inline constexpr TW_UINT16 TWON_RANGE = 6;
inline constexpr TW_UINT16 TWON_DONTCARE16 = 0xFFFF;
inline constexpr TW_UINT32 TWON_DONTCARE32 = 0xFFFFFFFF;

// Item types.
inline constexpr TW_UINT16 TWTY_INT8 = 0x0000;
// The TWTY_ codes fill the ItemType fields and decide each item's size through TwainItemSize.
inline constexpr TW_UINT16 TWTY_INT16 = 0x0001;
inline constexpr TW_UINT16 TWTY_INT32 = 0x0002;
inline constexpr TW_UINT16 TWTY_UINT8 = 0x0003;
inline constexpr TW_UINT16 TWTY_UINT16 = 0x0004;
inline constexpr TW_UINT16 TWTY_UINT32 = 0x0005;
inline constexpr TW_UINT16 TWTY_BOOL = 0x0006;
inline constexpr TW_UINT16 TWTY_FIX32 = 0x0007;
inline constexpr TW_UINT16 TWTY_FRAME = 0x0008;
inline constexpr TW_UINT16 TWTY_STR32 = 0x0009;
inline constexpr TW_UINT16 TWTY_STR64 = 0x000A;
inline constexpr TW_UINT16 TWTY_STR128 = 0x000B;
inline constexpr TW_UINT16 TWTY_STR255 = 0x000C;
inline constexpr TW_UINT16 TWTY_STR1024 = 0x000D;
inline constexpr TW_UINT16 TWTY_UNI512 = 0x000E;

// Bytes of one item of the type in a container; 0 for types without a fixed size.
constexpr std::size_t TwainItemSize(TW_UINT16 itemType) {
  // An unknown or out-of-range code also falls to the default and gives 0, so NumItems times that
  // size is 0 bytes.
  switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
      return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
      return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
      // 4 bytes for either 32-bit integer type, and 4 for TWTY_FIX32 as well.
      return sizeof(TW_INT32);
    case TWTY_FIX32:
      return sizeof(TW_FIX32);
    case TWTY_FRAME:
      return sizeof(TW_FRAME);
    case TWTY_STR32:
      // The string types report their full array size including the two spare bytes: 34 for
      // TWTY_STR32 and 256 for TWTY_STR255.
      return sizeof(TW_STR32);
    case TWTY_STR64:
      return sizeof(TW_STR64);
    case TWTY_STR128:
      return sizeof(TW_STR128);
    case TWTY_STR255:
      return sizeof(TW_STR255);
    case TWTY_STR1024:
      return 1026;  // char[1026], as the shorter strings have two spare bytes
    case TWTY_UNI512:
      return 1024;  // 512 two-byte characters
    default:
      return 0;
  }
}

// Capabilities.
inline constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
// Capability numbers go in TW_CAPABILITY.Cap. The CAP_ numbers apply to any source and the ICAP_
// numbers to image sources.
inline constexpr TW_UINT16 ICAP_COMPRESSION = 0x0100;
inline constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
inline constexpr TW_UINT16 ICAP_UNITS = 0x0102;
inline constexpr TW_UINT16 ICAP_XFERMECH = 0x0103;
inline constexpr TW_UINT16 CAP_FEEDERENABLED = 0x1002;
inline constexpr TW_UINT16 CAP_FEEDERLOADED = 0x1003;
inline constexpr TW_UINT16 CAP_AUTOFEED = 0x1007;
inline constexpr TW_UINT16 CAP_INDICATORS = 0x100B;
inline constexpr TW_UINT16 CAP_UICONTROLLABLE = 0x100E;
inline constexpr TW_UINT16 CAP_DUPLEXENABLED = 0x1013;
inline constexpr TW_UINT16 ICAP_BRIGHTNESS = 0x1101;
inline constexpr TW_UINT16 ICAP_CONTRAST = 0x1103;
inline constexpr TW_UINT16 ICAP_PHYSICALWIDTH = 0x1111;
inline constexpr TW_UINT16 ICAP_PHYSICALHEIGHT = 0x1112;
inline constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
inline constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;
inline constexpr TW_UINT16 ICAP_PIXELFLAVOR = 0x111F;
inline constexpr TW_UINT16 ICAP_ROTATION = 0x1121;
inline constexpr TW_UINT16 ICAP_THRESHOLD = 0x1123;
inline constexpr TW_UINT16 ICAP_BITDEPTH = 0x112B;
inline constexpr TW_UINT16 ICAP_BITDEPTHREDUCTION = 0x112C;
inline constexpr TW_UINT16 ICAP_AUTOMATICDESKEW = 0x1151;

// Capability values.
inline constexpr TW_UINT16 TWPT_BW = 0;
// Value sets by capability: TWPT_ for ICAP_PIXELTYPE, TWUN_ for ICAP_UNITS, TWPF_ for
// ICAP_PIXELFLAVOR and TWSX_ for ICAP_XFERMECH.
inline constexpr TW_UINT16 TWPT_GRAY = 1;
inline constexpr TW_UINT16 TWPT_RGB = 2;
inline constexpr TW_UINT16 TWPT_PALETTE = 3;
inline constexpr TW_UINT16 TWUN_INCHES = 0;
inline constexpr TW_UINT16 TWUN_CENTIMETERS = 1;
inline constexpr TW_UINT16 TWUN_PIXELS = 5;
inline constexpr TW_UINT16 TWPF_CHOCOLATE = 0;
inline constexpr TW_UINT16 TWPF_VANILLA = 1;
inline constexpr TW_UINT16 TWSX_NATIVE = 0;
inline constexpr TW_UINT16 TWSX_FILE = 1;
inline constexpr TW_UINT16 TWSX_MEMORY = 2;
// TWFF_ values go in TW_SETUPFILEXFER.Format, and TWBR_ values in ICAP_BITDEPTHREDUCTION.
inline constexpr TW_UINT16 TWFF_TIFF = 0;
inline constexpr TW_UINT16 TWFF_BMP = 2;
inline constexpr TW_UINT16 TWBR_THRESHOLD = 0;
// TWMF_ bits go in TW_MEMORY.Flags. Combined as 0x0009, they say the application owns the buffer
// and TheMem is a plain pointer.
inline constexpr TW_UINT32 TWMF_APPOWNS = 0x0001;
inline constexpr TW_UINT32 TWMF_POINTER = 0x0008;
// TWLG_ and TWCY_ values fill TW_VERSION.Language and Country.
inline constexpr TW_UINT16 TWLG_USERLOCALE = 0xFFFF;
inline constexpr TW_UINT16 TWCY_USA = 1;

// Where the standard passes a window handle (the data of MSG_OPENDSM and
// TW_USERINTERFACE.hParent) this platform passes a message port: the manager
// or a source posts its notifications through `post`, from any thread, and the
// application receives them in its event loop. MSG_OPENDSM's data is the
// address of a variable holding the port's address, as it would hold a window.
struct TwainMessagePort {
  // This record and TwainMessage come after the pack pop and so use natural alignment. On this
  // 64-bit platform magic and version take offsets 0 and 4, context 8, post 16, for 24 bytes.
  static constexpr uint32_t kMagic = 0x54574D50;  // "TWMP"
  uint32_t magic;
  uint32_t version;
  void* context;
  // post is called with the port's own context as its first argument, together with the message
  // and two parameters the receiver gets back in a TwainMessage.
  int (*post)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
};

// The message record handed to MSG_PROCESSEVENT in TW_EVENT.pEvent.
struct TwainMessage {
  // Under natural alignment on 64-bit this record takes 48 bytes: port 0, message 8, wParam 16,
  // lParam 24, time 32, x 36, y 40.
  TwainMessagePort* port;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t time;
  int32_t x;
  int32_t y;
};

}  // namespace pagrin::twain
