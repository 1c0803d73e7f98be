/* The exports of libpagrinScanCtrl.so.
 *
 * Requests are zero-terminated XML text in GBK (a null pointer reads as an empty
 * request); answers are zero-terminated GBK XML documents of the form
 *   <?xml version="1.0" encoding="GBK"?>
 *   <response><retcode/><retmessage/><retdata/></response>
 * An answer stays valid until the next call of any export; the caller copies it
 * and never frees or writes it. Call the exports one at a time, on the thread
 * that loaded the library. */
#ifndef PAGRIN_SCAN_CTRL_H
#define PAGRIN_SCAN_CTRL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version and build date:
 * retdata/version = "VER2.0.1.7", retdata/builddate = "yyyymmdd". */
const char* pagrinGetClientVersion(void);

#ifdef __cplusplus
}
#endif

#endif
