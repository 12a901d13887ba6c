/*
 * Builds a PNG in memory and then writes it out. png_write_rgb puts a filter byte before each
 * pixel row, wraps the rows in stored deflate blocks and passes the stream to write_chunk as a
 * single IDAT. The CRC table is shared static state, so crc_init has to run before the first chunk
 * is written.
 */
#include "png_write.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t crc_table[256];

static void crc_init(void)
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

/* Takes and returns the raw register, so one checksum can span several buffers; the caller
   supplies the all-ones start value and the final inversion. */
static uint32_t crc_update(uint32_t crc, const uint8_t *data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        crc = crc_table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

static void put32(uint8_t *out, uint32_t value)
{
    out[0] = (uint8_t)(value >> 24);
    out[1] = (uint8_t)(value >> 16);
    out[2] = (uint8_t)(value >> 8);
    out[3] = (uint8_t)value;
}

static bool write_chunk(FILE *file, const char *type, const uint8_t *data, uint32_t length)
{
    uint8_t header[8];
    put32(header, length);
    memcpy(header + 4, type, 4);
    /* The CRC covers type and data but not the length, hence header + 4. */
    uint32_t crc = crc_update(0xffffffffu, header + 4, 4);
    crc = crc_update(crc, data, length) ^ 0xffffffffu;
    uint8_t trailer[4];
    put32(trailer, crc);
    return fwrite(header, 1, 8, file) == 8 && (length == 0 || fwrite(data, 1, length, file) == length)
        && fwrite(trailer, 1, 4, file) == 4;
}

bool png_write_rgb(const char *path, int width, int height, const uint8_t *rgb)
{
    crc_init();
    const size_t row = (size_t)width * 3 + 1; /* filter byte 0, then the pixels */
    const size_t raw = row * (size_t)height;
    /* Upper bound on the block count: 65536 raw bytes need the 2 it gives, 65535 also give 2 but
       fill only one. */
    const size_t blocks = raw / 65535 + 1;
    /* zlib stream of stored deflate blocks: header, blocks, Adler-32 */
    uint8_t *z = malloc(2 + raw + blocks * 5 + 4);
    if (!z)
        return false;
    size_t n = 0;
    z[n++] = 0x78;
    z[n++] = 0x01;
    uint32_t a = 1, b = 0;
    size_t done = 0;
    uint8_t *rawbuf = malloc(raw ? raw : 1);
    if (!rawbuf) {
        free(z);
        return false;
    }
    for (int y = 0; y < height; ++y) {
        rawbuf[(size_t)y * row] = 0;
        memcpy(rawbuf + (size_t)y * row + 1, rgb + (size_t)y * width * 3, (size_t)width * 3);
    }
    /* Runs at least once, so empty input still gets the final block that ends the stream. */
    do {
        size_t len = raw - done > 65535 ? 65535 : raw - done;
        z[n++] = (done + len == raw) ? 1 : 0;
        /* Length and complement go low byte first, unlike put32: 65535 becomes ff ff 00 00. */
        z[n++] = (uint8_t)len;
        z[n++] = (uint8_t)(len >> 8);
        z[n++] = (uint8_t)~len;
        z[n++] = (uint8_t)(~len >> 8);
        memcpy(z + n, rawbuf + done, len);
        for (size_t i = 0; i < len; ++i) {
            a = (a + rawbuf[done + i]) % 65521;
            b = (b + a) % 65521;
        }
        n += len;
        done += len;
    } while (done < raw);
    put32(z + n, (b << 16) | a);
    n += 4;
    free(rawbuf);

    uint8_t ihdr[13];
    put32(ihdr, (uint32_t)width);
    put32(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;  /* bits per channel */
    ihdr[9] = 2;  /* truecolour */
    ihdr[10] = 0; /* deflate */
    ihdr[11] = 0; /* adaptive filtering */
    ihdr[12] = 0; /* no interlace */

    FILE *file = fopen(path, "wb");
    bool ok = file != NULL;
    if (ok) {
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        ok = fwrite(signature, 1, 8, file) == 8 && write_chunk(file, "IHDR", ihdr, 13)
            && write_chunk(file, "IDAT", z, (uint32_t)n) && write_chunk(file, "IEND", NULL, 0);
        /* fclose stands before ok so that it runs even after a failed write. */
        ok = (fclose(file) == 0) && ok;
    }
    free(z);
    return ok;
}
