#include "PagrinScanProgram.h"

int main(int argc, char** argv) { return pagrin::RunPagrinScan(argc, argv); }
