/* The reading table, generated at build time from data/.  A C header: the
 * Windows tests, written in C, read it too. */
#ifndef TAVRINEL_READINGS_H
#define TAVRINEL_READINGS_H

#include <stdint.h>

#define TAV_READINGS_FIRST 0x4E00u
#define TAV_READINGS_LAST 0x9FA5u

#ifdef __cplusplus
extern "C" {
#endif

/* tav_readings[c - TAV_READINGS_FIRST] is the reading of Hanja c: one
 * Hangul syllable, or '?' for a Hanja without a reading. */
extern const uint16_t tav_readings[TAV_READINGS_LAST - TAV_READINGS_FIRST + 1];

#ifdef __cplusplus
}
#endif

#endif
