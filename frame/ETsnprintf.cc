/*
 * Formats through vsnprintf and returns its result: the untruncated length, or a negative value on
 * error.
 */
#include "KzSim/ETsnprintf.h"

#include <cstdio>

int ET_snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buffer, size, format, ap);
  va_end(ap);
  return n;
}
