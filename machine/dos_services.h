// The DOS handle services beneath the text file and standard output (machine/text_file.cpp).
// Each implementation of the machine provides them: interrupt 21h on the real machine, a host
// folder on the simulated PC. Every call gives 0 on success or a DOS error code; a critical error
// fails the call with an error code and brings up no prompt.
#pragma once

#include <stdint.h>

const uint16_t kStandardOutput = 1;

uint16_t DosOpenForReading(const char* name, uint16_t* handle);                          // 3Dh
uint16_t DosRead(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* bytesRead);  // 3Fh
uint16_t DosWrite(uint16_t handle, const uint8_t* buffer, uint16_t count);                // 40h
uint16_t DosClose(uint16_t handle);                                                       // 3Eh
