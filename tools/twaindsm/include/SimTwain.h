/* Control interface of the simulated TWAIN source manager (libtwaindsm.so).
 * Tests link the library (or dlopen it themselves) so its state and call log
 * survive the application unloading the manager. Plain C. */
#ifndef PAGRIN_SIMTWAIN_H
#define PAGRIN_SIMTWAIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of deterministic test pages. */
enum SimPageKind {
  SIM_PAGE_BW = 0,     /* bilevel, text-like pattern, 1 bit per pixel */
  SIM_PAGE_GREY = 1,   /* grey ramp, 8 bits */
  SIM_PAGE_RGB = 2,    /* thirds of pure red, green, blue (top two rows white), 24 bits */
  SIM_PAGE_PALETTE = 3 /* 8-bit indices into a fixed colour palette */
};

typedef struct SimPage {
  int32_t width;
  int32_t height;
  int32_t kind;    /* SimPageKind */
  int32_t dpi;     /* X and Y resolution */
  uint16_t result; /* TWRC_XFERDONE (default when 0), TWRC_CANCEL or TWRC_FAILURE */
  uint16_t cc;     /* condition code with TWRC_FAILURE */
} SimPage;

/* Native transfer variants (bits of simtw_set_native_variant). */
enum {
  SIM_DIB_CLRUSED_ZERO = 1,    /* biClrUsed 0 (full table implied) instead of the count */
  SIM_DIB_SIZEIMAGE_ZERO = 2,  /* biSizeImage 0 */
  SIM_DIB_SIZEIMAGE_LARGE = 4, /* biSizeImage claims more than the block holds */
  SIM_DIB_TOPDOWN = 8,         /* negative height, rows top-down */
  SIM_DIB_WHITE_ZERO = 16      /* bilevel palette {white, black} instead of {black, white} */
};

/* What MSG_ENABLEDS does. */
enum {
  SIM_ENABLE_AUTO = 0,       /* notify MSG_XFERREADY (MSG_CLOSEDSREQ with an empty feeder) */
  SIM_ENABLE_WAIT = 1,       /* notify nothing; simtw_ui_scan / simtw_ui_close do */
  SIM_ENABLE_CHECKSTATUS = 2 /* as AUTO, answering TWRC_CHECKSTATUS */
};

/* How the manager reaches the application (simtw_set_manager_mode). */
enum {
  /* As the TWAIN 2 manager on Linux (the default): DF_DSM2 for applications
   * that declare DF_APP2, DAT_ENTRYPOINT with its memory functions,
   * DAT_CALLBACK / DAT_CALLBACK2; sources notify through the callback
   * (messages are parked when none is registered), null parents are accepted,
   * native transfers are TIFF files, Booleans are enumerations for TWAIN 2
   * applications. */
  SIM_MANAGER_TWAIN2 = 0,
  /* An older manager: notifications are posted to the application's port and
   * taken with MSG_PROCESSEVENT, a message port is required, native transfers
   * are DIBs, Booleans one values. */
  SIM_MANAGER_POSTING = 1
};

/* Where a TWAIN 2 manager calls the application's callback for the
 * notification that MSG_ENABLEDS raises (simtw_set_callback_thread). */
enum {
  SIM_CALLBACK_INLINE = 0, /* on the caller's thread, before MSG_ENABLEDS returns */
  SIM_CALLBACK_THREAD = 1, /* on another thread, after MSG_ENABLEDS returned */
  SIM_CALLBACK_EARLY = 2   /* on another thread, before MSG_ENABLEDS returns */
};

/* Native transfer formats (simtw_set_native_format). */
enum {
  SIM_NATIVE_DEFAULT = 0, /* TIFF with a TWAIN 2 manager, DIB with a posting one */
  SIM_NATIVE_DIB = 1,
  SIM_NATIVE_TIFF = 2
};

/* TIFF compressions (the TIFF Compression tag); 0 = CCITT Group 4 for bilevel
 * pages and LZW for the others. */
enum {
  SIM_TIFF_NONE = 1,
  SIM_TIFF_G4 = 4,
  SIM_TIFF_LZW = 5,
  SIM_TIFF_PACKBITS = 32773
};

/* The message id the manager posts to the application's port; wParam is the
 * source's Id, lParam the TWAIN message. */
#define SIM_NOTIFY_MESSAGE 0x7E21u

typedef struct SimLogEntry {
  uint32_t origin; /* application Id */
  uint32_t dest;   /* source Id, 0 for the manager */
  uint32_t dg;
  uint16_t dat;
  uint16_t msg;
  uint16_t rc;
  uint16_t cc;
  int32_t stateBefore;
  int32_t stateAfter;
  uint16_t cap;       /* DAT_CAPABILITY: the capability */
  uint16_t conType;   /* DAT_CAPABILITY MSG_SET: the container type */
  const uint8_t* raw; /* MSG_SET: the container's bytes (valid until the log is cleared) */
  uint32_t rawLength;
} SimLogEntry;

/* Everything back to the defaults: one source "Virtual Scanner" with a batch of
 * one 200 dpi bilevel A6-sized page, empty log, no faults, no violations. */
void simtw_reset(void);
void simtw_set_source_count(int count);
void simtw_set_source_name(int source, const char* productName);
/* The manager lists exactly these sources, in this order (Ids 0x100 ...), each
 * with the defaults of a new source. */
void simtw_set_sources(const char* const* productNames, int count);
/* Index of the default source; -1 = MSG_GETDEFAULT fails, -2 = answers an
 * identity that is not in the list. */
void simtw_set_default_source(int index);
/* Source picked in the selection dialog; -1 = the user cancels. */
void simtw_set_user_select(int index);
void simtw_set_pages(int source, const SimPage* pages, int count);
void simtw_set_native_variant(int source, uint32_t flags);
/* Memory transfer: the three buffer sizes of DAT_SETUPMEMXFER, the bytes per
 * strip (0 = as many whole rows as fit), rows padded to 4 bytes or not, and
 * surplus bytes sent after the last row. */
void simtw_set_memory(int source, uint32_t minSize, uint32_t maxSize, uint32_t preferred,
                      uint32_t stripBytes, int padRows, uint32_t surplus);
void simtw_set_enable_mode(int source, int mode);
/* SIM_MANAGER_TWAIN2 or SIM_MANAGER_POSTING; takes effect at the next MSG_OPENDSM. */
void simtw_set_manager_mode(int mode);
void simtw_set_callback_thread(int source, int mode);
/* Called inside MSG_ENABLEDS after the source's notification, as a driver's own
 * dialog runs the application's event loop there; NULL for none. */
void simtw_set_enable_hook(void (*hook)(void* context), void* context);
/* The native transfer's format and, for TIFF, compression, byte order and rows
 * per strip (0: strips of about 8 KiB). */
void simtw_set_native_format(int source, int format, uint16_t tiffCompression, int bigEndian,
                             int rowsPerStrip);
/* Writes the image a native transfer of the page would hand over to a file (a
 * closed source: as it would once opened, with its configured capabilities);
 * 1 on success. */
int simtw_write_native(int source, const SimPage* page, const char* path);
/* The container MSG_GET answers with for a capability (TWON_*; 0 = its own). */
void simtw_set_cap_container(int source, uint16_t cap, uint16_t conType);
/* MSG_SET of the capability fails with this condition code (0 = accepted again). */
void simtw_reject_cap(int source, uint16_t cap, uint16_t cc);
/* Range of a FIX32 range capability (ICAP_BRIGHTNESS, ICAP_CONTRAST, ICAP_THRESHOLD). */
void simtw_set_cap_range(int source, uint16_t cap, double min, double max, double step, double def,
                         double current);
/* Current value of a capability as its raw 32-bit item (FIX32 as Whole | Frac << 16). */
void simtw_set_cap_current(int source, uint16_t cap, uint32_t raw);
int simtw_get_cap_current(int source, uint16_t cap, uint32_t* raw);
/* The nth call (1 = the next) of the triplet from now answers rc with cc;
 * nth 0 = every call. msg 0xFFFF matches every message. */
void simtw_fail(uint32_t dg, uint16_t dat, uint16_t msg, int nth, uint16_t rc, uint16_t cc);
/* The scanner's own interface: the operator presses "scan" or closes it. */
int simtw_ui_scan(int source);
int simtw_ui_close(int source);
/* Posts an arbitrary message to the application's port. */
int simtw_post_raw(uint32_t message, uintptr_t wParam, intptr_t lParam);

int simtw_violations(void);
const char* simtw_last_violation(void);
/* Blocks allocated with the manager's DSM_MemAllocate and not given back with
 * its DSM_MemFree. */
int simtw_live_handles(void);
/* When the source's last native transfer (DAT_IMAGENATIVEXFER) handed its image
 * over: std::chrono::steady_clock time in nanoseconds since its epoch; 0 before
 * the first. Benchmarks time the application's own work from there. */
int64_t simtw_native_done_ns(int source);
/* Notifications handed to the application's callback, and notifications parked
 * because the source had no callback (a parked one that was never taken and
 * got overwritten counts too). */
int simtw_callbacks(int source);
int simtw_parked(int source);
int simtw_log_count(void);
int simtw_log_get(int index, SimLogEntry* entry);
void simtw_log_clear(void);
int simtw_app_state(void);
int simtw_source_state(int source);
uint32_t simtw_source_id(int source);
/* Colour of a test page's pixel as 0xRRGGBB, and of a palette entry. */
uint32_t simtw_page_rgb(const SimPage* page, int x, int y);
uint32_t simtw_palette_rgb(int index);
/* Index of a palette page's pixel (SIM_PAGE_PALETTE). */
int simtw_page_index(const SimPage* page, int x, int y);

#ifdef __cplusplus
}
#endif

#endif
