/* A library with the driver extension but without the RDDINIT entry point. */
__attribute__((visibility("default"))) int noinit_marker = 1;
