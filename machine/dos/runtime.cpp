// The few library routines g++ emits calls to on its own (block copies and clears), since the
// program links against nothing. String instructions, so that the compiler cannot turn them back
// into calls of themselves. ES = DS and the direction flag is clear wherever C++ code runs.
#include <stddef.h>

extern "C" {

void* memset(void* destination, int value, size_t count) {
    void* to = destination;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
    void* to = destination;
    asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    if (static_cast<char*>(destination) <= static_cast<const char*>(source)) {
        return memcpy(destination, source, count);
    }
    // Overlapping upward: copy from the last byte down.
    void* to = static_cast<char*>(destination) + count - 1;
    const void* from = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return destination;
}

}  // extern "C"
