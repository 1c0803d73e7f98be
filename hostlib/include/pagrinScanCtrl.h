/* The exports of libpagrinScanCtrl.so.
 *
 * Requests are zero-terminated XML text in GBK (a null pointer reads as an empty
 * request); send them without an encoding declaration or declaring UTF-8.
 * Answers are zero-terminated GBK XML documents of the form
 *   <?xml version="1.0" encoding="GBK"?>
 *   <response><retcode/><retmessage/><retdata/></response>
 * An answer stays valid until the calling thread's next call of any export (or
 * its end); the caller copies it and never frees or writes it. No export lets
 * an error through to the caller: an unexpected error is answered with retcode
 * "800" (a file that cannot be written: with the system's reason).
 *
 * Threads: call the exports one at a time. A call made while another thread's
 * call runs is not carried out: it is answered "800" with that reason, and the
 * running call is not disturbed. The scan requests show the
 * workbench window modally and return when it closes; they must come from the
 * thread that is to run the window (the host's Qt main thread when the host is
 * a Qt widgets program; otherwise always the same thread, on which the library
 * then creates its own QApplication). A scan request that cannot show a window
 * (no QT_QPA_PLATFORM, and no DISPLAY or WAYLAND_DISPLAY whose display answers
 * on its local socket; a host Qt application without widgets; a call from
 * another thread than the application's) answers "800" with the reason. While a scan session runs, a
 * host that dispatches events may call in again: such a scan or sign request
 * is refused with "800" and the running session is not touched.
 *
 * Load and unload: loading runs no Qt code of the library; the window is made
 * at the first scan request. The library stays mapped after dlclose (it links
 * Qt, which cannot be unloaded under a running host): a later dlopen finds the
 * same state, and everything the library made is freed at process exit, the
 * QApplication only when the library made it. */
#ifndef PAGRIN_SCAN_CTRL_H
#define PAGRIN_SCAN_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version and build date:
 * retdata/version = "VER2.0.1.7", retdata/builddate = "yyyymmdd". */
const char* pagrinGetClientVersion(void);

/* A scan session for a list of document types:
 *   <req><signmode>1</signmode><filepath>/out</filepath><filename>ID</filename>
 *     <cert>hex DER</cert><filetypelist><t filetypecode="00000001" filetype="..."/>
 *   </filetypelist></req>
 * signmode "2": the workbench signs with the card; else the host signs the
 * digests later (pagrinDoSign). Answer: retdata/filetypelist/filetype with the
 * attributes filetypecode, filetype, SaveFileName. */
const char* pagrinQbDoScan(int32_t aSerialNo, const char* data);

/* The same, answering each type's digest too (attribute digest, 40 upper-case
 * hex digits); or, when the request's root has exactly six child nodes, one
 * document type given by the elements filetypecode and filetype, answered as
 * <retdata><SaveFileName/></retdata><retdata><digest/></retdata>. */
const char* pagrinDoScan(const char* data);

/* Writes the host's signature values (hex of RSA PKCS#1 v1.5 over SHA-1
 * DigestInfo of the digest) into the documents the last scan request prepared:
 *   <req><filename>ID</filename><signedPdfPath>/out/x.pdf</signedPdfPath>
 *     <sign>hex</sign></req>                      -> retdata/fileLength
 * or, with a filetypelist (signedPdfPath is then the folder):
 *   <filetypelist><t filetypecode=".." filetype=".." signedPdfName=".." sign=".."/>
 *   -> retdata/filetypelist/filetype (filetypecode, filetype, fileLength,
 *      signedPdfFullName).
 * signedPdfName, and filename and filetype when they make the default name
 * ID_type.pdf, must each be one file-name component ("802" otherwise); these
 * and signedPdfPath must hold only characters GBK has ("802" otherwise). */
const char* pagrinDoSign(const char* data);

#ifdef __cplusplus
}
#endif

#endif
