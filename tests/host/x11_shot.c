/*
 * Copies a window's contents into a client-side image and reads it back as 8-bit RGB, for
 * comparing colours or writing a PNG. A Shot owns its image from shot_grab until shot_release, and
 * a NULL image marks a failed grab that the other functions accept. Saving goes through
 * shot_pixel, so tests and pictures see the same colours.
 */
#include "x11_shot.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xutil.h>
#include <png.h>

bool rgb_near(Rgb a, Rgb b, int tolerance)
{
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

bool rgb_same(Rgb a, Rgb b)
{
    return rgb_near(a, b, 0);
}

Shot shot_grab(Display *display, Window window)
{
    XWindowAttributes attributes;
    Shot shot = {NULL, 0, 0};
    if (!XGetWindowAttributes(display, window, &attributes))
        return shot;
    shot.image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                           AllPlanes, ZPixmap);
    shot.width = attributes.width;
    shot.height = attributes.height;
    return shot;
}

void shot_release(Shot *shot)
{
    if (shot->image)
        XDestroyImage(shot->image);
    /* Clearing the pointer makes a second release do nothing and later pixel reads return the {-1,
       -1, -1} marker. */
    shot->image = NULL;
}

static int channel(unsigned long pixel, unsigned long mask)
{
    /* A zero mask has no lowest set bit, so the loop below would never end. */
    if (!mask)
        return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        pixel >>= 1;
    }
    /* Scales the field to 0..255 whatever its width: with mask 0xf800 the shift is 11, the mask
       becomes 31, and a field of 16 gives 16 * 255 / 31 = 131. */
    return (int)(pixel & mask) * 255 / (int)mask;
}

Rgb shot_pixel(const Shot *shot, int x, int y)
{
    Rgb none = {-1, -1, -1};
    if (!shot->image || x < 0 || y < 0 || x >= shot->width || y >= shot->height)
        return none;
    unsigned long p = XGetPixel(shot->image, x, y);
    Rgb rgb = {channel(p, shot->image->red_mask), channel(p, shot->image->green_mask),
               channel(p, shot->image->blue_mask)};
    return rgb;
}

bool shot_save(const Shot *shot, const char *path)
{
    if (!shot->image)
        return false;
    uint8_t *rgb = malloc((size_t)shot->width * (size_t)shot->height * 3);
    if (!rgb)
        return false;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            Rgb p = shot_pixel(shot, x, y);
            uint8_t *out = rgb + ((size_t)y * (size_t)shot->width + (size_t)x) * 3;
            out[0] = (uint8_t)p.r;
            out[1] = (uint8_t)p.g;
            out[2] = (uint8_t)p.b;
        }
    png_image image;
    memset(&image, 0, sizeof image);
    /* libpng refuses the structure unless its version is set, and the rest must be zero
       beforehand. */
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)shot->width;
    image.height = (png_uint_32)shot->height;
    image.format = PNG_FORMAT_RGB;
    /* A row stride of 0 tells libpng that rows are packed without padding, as the loop above laid
       them out. */
    const bool written = png_image_write_to_file(&image, path, 0, rgb, 0, NULL) != 0;
    png_image_free(&image);
    if (written)
        printf("        (picture: %s)\n", path);
    free(rgb);
    return written;
}
