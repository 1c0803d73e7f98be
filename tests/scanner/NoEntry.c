/* A shared library without the manager's entry point. */
int NotTheEntryPoint(void) { return 42; }
