#include "ModuleInfo.h"
#include "PagrinScanProgram.h"

namespace {

// The program's versions; the caption bar shows "Ver " + the file version.
const pagrin::ModuleVersionRecord kVersion(pagrin::ModuleVersion::Of(PAGRIN_PROGRAM_VERSION),
                                           pagrin::ModuleVersion::Of(PAGRIN_PROGRAM_VERSION));

}  // namespace

int main(int argc, char** argv) { return pagrin::RunPagrinScan(argc, argv); }
