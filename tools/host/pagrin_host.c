/* pagrin-host: loads libpagrinScanCtrl.so like a host application would, calls
 * one export and prints its answer.
 *
 *   pagrin-host [--lib PATH] [--raw] version
 *   pagrin-host [--lib PATH] [--raw] scan|sign REQUEST-FILE
 *   pagrin-host [--lib PATH] [--raw] qbscan SERIAL REQUEST-FILE
 *
 * The request file is sent as it is (hosts send GBK). The answer is printed
 * decoded from GBK to UTF-8, or byte for byte with --raw. Without --lib the
 * library is looked up next to this program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef const char* (*NoArgExport)(void);
typedef const char* (*DataExport)(const char*);
typedef const char* (*SerialDataExport)(int32_t, const char*);

static void usage(void) {
  fprintf(stderr,
          "usage: pagrin-host [--lib PATH] [--raw] version\n"
          "       pagrin-host [--lib PATH] [--raw] scan|sign REQUEST-FILE\n"
          "       pagrin-host [--lib PATH] [--raw] qbscan SERIAL REQUEST-FILE\n");
}

static char* read_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "pagrin-host: cannot open %s: %s\n", path, strerror(errno));
    return NULL;
  }
  size_t cap = 4096, len = 0;
  char* buf = malloc(cap);
  size_t n;
  while (buf && (n = fread(buf + len, 1, cap - len - 1, f)) > 0) {
    len += n;
    if (len + 1 == cap) {
      char* bigger = realloc(buf, cap * 2);
      if (!bigger) {
        free(buf);
        buf = NULL;
        break;
      }
      buf = bigger;
      cap *= 2;
    }
  }
  fclose(f);
  if (buf) buf[len] = '\0';
  return buf;
}

/* Prints GBK text as UTF-8. Returns 0 on success. */
static int print_gbk(const char* text) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == (iconv_t)-1) {
    perror("pagrin-host: iconv");
    return 1;
  }
  char* in = (char*)text;
  size_t inLeft = strlen(text);
  int rc = 0;
  while (inLeft > 0) {
    char out[4096];
    char* dst = out;
    size_t dstLeft = sizeof out;
    size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    fwrite(out, 1, (size_t)(dst - out), stdout);
    if (r == (size_t)-1 && errno != E2BIG) {
      fprintf(stderr, "pagrin-host: the answer is not valid GBK\n");
      rc = 1;
      break;
    }
  }
  iconv_close(cd);
  putchar('\n');
  return rc;
}

/* dlsym's object pointer as a function pointer (POSIX guarantees this works). */
static void lookup(void* handle, const char* name, void* fnOut, size_t fnSize) {
  void* sym = dlsym(handle, name);
  memcpy(fnOut, &sym, fnSize);
}

/* dir + "/" + rel + "/" + name when it fits and the file is readable. */
static int try_path(char* out, size_t size, const char* dir, const char* rel, const char* name) {
  int n = snprintf(out, size, "%s/%s%s", dir, rel, name);
  return n > 0 && (size_t)n < size && access(out, R_OK) == 0;
}

static char* default_library(void) {
  static char path[PATH_MAX];
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return NULL;
  self[n] = '\0';
  char* slash = strrchr(self, '/');
  if (!slash) return NULL;
  *slash = '\0';
  /* Installed side by side, or in the build tree. */
  if (try_path(path, sizeof path, self, "", PAGRIN_DEFAULT_LIBRARY)) return path;
  if (try_path(path, sizeof path, self, "../../hostlib/", PAGRIN_DEFAULT_LIBRARY)) return path;
  return NULL;
}

int main(int argc, char** argv) {
  const char* lib = NULL;
  int raw = 0;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
      lib = argv[++i];
    } else if (strcmp(argv[i], "--raw") == 0) {
      raw = 1;
    } else {
      usage();
      return 2;
    }
  }
  if (i >= argc) {
    usage();
    return 2;
  }
  const char* command = argv[i++];
  if (!lib) lib = default_library();
  if (!lib) {
    fprintf(stderr, "pagrin-host: cannot find %s; use --lib\n", PAGRIN_DEFAULT_LIBRARY);
    return 1;
  }
  void* handle = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(stderr, "pagrin-host: %s\n", dlerror());
    return 1;
  }

  const char* answer = NULL;
  char* request = NULL;
  if (strcmp(command, "version") == 0 && i == argc) {
    NoArgExport fn;
    lookup(handle, "pagrinGetClientVersion", &fn, sizeof fn);
    if (fn) answer = fn();
  } else if ((strcmp(command, "scan") == 0 || strcmp(command, "sign") == 0) && i + 1 == argc) {
    request = read_file(argv[i]);
    if (!request) return 1;
    DataExport fn;
    lookup(handle, strcmp(command, "scan") == 0 ? "pagrinDoScan" : "pagrinDoSign", &fn, sizeof fn);
    if (fn) answer = fn(request);
  } else if (strcmp(command, "qbscan") == 0 && i + 2 == argc) {
    request = read_file(argv[i + 1]);
    if (!request) return 1;
    SerialDataExport fn;
    lookup(handle, "pagrinQbDoScan", &fn, sizeof fn);
    if (fn) answer = fn((int32_t)strtol(argv[i], NULL, 10), request);
  } else {
    usage();
    return 2;
  }
  free(request);
  if (!answer) {
    fprintf(stderr, "pagrin-host: the library has no export for '%s'\n", command);
    dlclose(handle);
    return 1;
  }
  int rc = 0;
  if (raw) {
    fwrite(answer, 1, strlen(answer), stdout);
  } else {
    rc = print_gbk(answer);
  }
  dlclose(handle);
  return rc;
}
