/* Writes 8-bit RGB images as PNG files, without compression and without any
 * library: enough to look at what a test saw. */
#ifndef TARN_PNG_WRITE_H
#define TARN_PNG_WRITE_H

#include <stdbool.h>
#include <stdint.h>

/* rgb holds height rows of width pixels, 3 bytes each, top row first. */
bool png_write_rgb(const char *path, int width, int height, const uint8_t *rgb);

#endif
