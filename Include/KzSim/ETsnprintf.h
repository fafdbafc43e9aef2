// The bounded formatting routine every source file of the install manager uses.
#ifndef KZSIM_ETSNPRINTF_H_
#define KZSIM_ETSNPRINTF_H_

#include <cstdarg>
#include <cstddef>

// Exactly vsnprintf(buffer, size, format, ...): writes at most size - 1
// characters and a NUL, and returns the length the whole text would have.
int ET_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // KZSIM_ETSNPRINTF_H_
