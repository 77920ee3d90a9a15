/* The whole public interface of the Zuleno runtime library, libzulerunt.so. */
#ifndef ZULENO_ZULENO_H
#define ZULENO_ZULENO_H
#include <zuleno/base.h>
#include <zuleno/usual.h>
#include <zuleno/staticmem.h>
#include <zuleno/runtime.h>
#endif
