/* A plain C host without Qt and without a display: loads the library, asks for
 * its version and a signature (nothing was scanned: 804), unloads it, loads it
 * again and asks again; scan requests answer 800 instead of opening a window,
 * and malformed ones their own codes. Exits 0 when every answer is right.
 *
 *   plain_host_lifecycle LIBRARY [unreachable-display]
 *
 * With "unreachable-display" the environment names displays that do not
 * answer (DISPLAY, WAYLAND_DISPLAY): Qt would end the process connecting to
 * them, so the library must refuse the scan the same way. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef const char* (*NoArgExport)(void);
typedef const char* (*DataExport)(const char*);
typedef const char* (*SerialDataExport)(int32_t, const char*);

struct Exports {
  void* handle;
  NoArgExport version;
  DataExport scan;
  DataExport sign;
  SerialDataExport qbScan;
};

static int failures = 0;

static void lookup(void* handle, const char* name, void* fnOut, size_t fnSize) {
  void* sym = dlsym(handle, name);
  if (!sym) {
    fprintf(stderr, "missing export %s\n", name);
    ++failures;
  }
  memcpy(fnOut, &sym, fnSize);
}

static int load(const char* path, struct Exports* e) {
  e->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!e->handle) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 0;
  }
  lookup(e->handle, "pagrinGetClientVersion", &e->version, sizeof e->version);
  lookup(e->handle, "pagrinDoScan", &e->scan, sizeof e->scan);
  lookup(e->handle, "pagrinDoSign", &e->sign, sizeof e->sign);
  lookup(e->handle, "pagrinQbDoScan", &e->qbScan, sizeof e->qbScan);
  return e->version && e->scan && e->sign && e->qbScan;
}

static void expect(const char* what, const char* answer, const char* part) {
  if (!answer || !strstr(answer, part)) {
    fprintf(stderr, "%s: expected %s in %s\n", what, part, answer ? answer : "(null)");
    ++failures;
  }
}

/* round 1 runs after a reload: the library stayed mapped, so the records of
 * round 0's refused scan are still there. */
static void round_trip(const struct Exports* e, int round) {
  expect("version", e->version(), "<retcode>000</retcode>");
  expect("version", e->version(), "<version>VER2.0.1.7</version>");
  expect("sign before any scan",
         e->sign("<r><filename>A</filename><signedPdfPath>/tmp/x.pdf</signedPdfPath>"
                 "<sign>AB</sign></r>"),
         "<retcode>804</retcode>");
  expect(round == 0 ? "list sign before any scan" : "list sign after a refused scan",
         e->sign("<r><filename>A</filename><signedPdfPath>/tmp</signedPdfPath>"
                 "<filetypelist><t filetypecode=\"1\" sign=\"AB\"/></filetypelist></r>"),
         round == 0 ? "<retcode>802</retcode>" : "<retcode>804</retcode>");
  expect("malformed scan", e->scan("<r>"), "<retcode>888</retcode>");
  expect("scan without types", e->qbScan(1, "<r><filename>A</filename></r>"),
         "<retcode>887</retcode>");
  expect("scan without a display",
         e->scan("<r><signmode>1</signmode><filepath>/tmp</filepath><filename>A</filename>"
                 "<filetypecode>1</filetypecode><filetype>x</filetype><cert>30</cert></r>"),
         "<retcode>800</retcode>");
  expect("list scan without a display",
         e->qbScan(7, "<r><signmode>2</signmode><filename>A</filename><filetypelist>"
                      "<t filetypecode=\"1\" filetype=\"x\"/></filetypelist></r>"),
         "<retcode>800</retcode>");
  /* The records of the refused scan exist; nothing was prepared for them. */
  expect("sign after a refused scan",
         e->sign("<r><filename>A</filename><signedPdfPath>/tmp/x.pdf</signedPdfPath>"
                 "<sign>AB</sign></r>"),
         "<retcode>804</retcode>");
}

int main(int argc, char** argv) {
  const int unreachable = argc == 3 && strcmp(argv[2], "unreachable-display") == 0;
  if (argc != 2 && !unreachable) {
    fprintf(stderr, "usage: plain_host_lifecycle LIBRARY [unreachable-display]\n");
    return 2;
  }
  if (getenv("QT_QPA_PLATFORM") ||
      (!unreachable && (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY")))) {
    fprintf(stderr, "run without QT_QPA_PLATFORM, and without DISPLAY and WAYLAND_DISPLAY "
                    "unless they name displays that do not answer\n");
    return 2;
  }
  for (int round = 0; round < 2; ++round) {
    struct Exports e;
    if (!load(argv[1], &e)) return 1;
    round_trip(&e, round);
    if (dlclose(e.handle) != 0) {
      fprintf(stderr, "dlclose: %s\n", dlerror());
      ++failures;
    }
  }
  if (failures == 0) printf("plain host: all answers right\n");
  return failures == 0 ? 0 : 1;
}
