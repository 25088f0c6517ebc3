// Loaded into the tests' headless sway only (LD_PRELOAD). A compositor without a GPU render node
// offers its screen-copy frames in shared memory only, and xdg-desktop-portal-wlr 0.7 starts no
// screen cast unless a DMA-BUF format was announced as well ("unable to receive a valid format
// from wlr_screencopy"). This announces the shared-memory format once more as a DMA-BUF format;
// the portal finds no GPU to allocate DMA-BUFs with, so the PipeWire stream still negotiates
// shared memory, as it would on a machine without a GPU.
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

union wl_argument {
    int32_t i;
    uint32_t u;
    int32_t f;
    const char* s;
    void* o;
    uint32_t n;
    void* a;
    int32_t h;
};
struct wl_message {
    const char* name;
    const char* signature;
    const void** types;
};
struct wl_interface {
    const char* name;
    int version;
    int method_count;
    const struct wl_message* methods;
    int event_count;
    const struct wl_message* events;
};
struct wl_object {
    const struct wl_interface* interface;
    const void* implementation;
    uint32_t id;
};
struct wl_resource;
extern void wl_resource_post_event_array(struct wl_resource*, uint32_t, union wl_argument*);
extern int wl_resource_get_version(struct wl_resource*);

enum { frameBuffer = 0, frameLinuxDmabuf = 5, frameBufferDone = 6 };
enum { shmArgb8888 = 0, shmXrgb8888 = 1 };

static uint32_t lastFormat, lastWidth, lastHeight;

// wl_resource_post_event is variadic: its arguments are read by the event's signature and passed
// on unchanged as an array.
void wl_resource_post_event(struct wl_resource* resource, uint32_t opcode, ...) {
    const struct wl_interface* interface = ((struct wl_object*)resource)->interface;
    const char* signature = interface->events[opcode].signature;
    union wl_argument args[20];
    int n = 0;
    va_list ap;
    va_start(ap, opcode);
    for (const char* c = signature; *c && n < 20; ++c) {
        switch (*c) {
        case 'i':
        case 'h':
        case 'f': args[n++].i = va_arg(ap, int32_t); break;
        case 'u': args[n++].u = va_arg(ap, uint32_t); break;
        case 's': args[n++].s = va_arg(ap, const char*); break;
        case 'o':
        case 'n': args[n++].o = va_arg(ap, void*); break;
        case 'a': args[n++].a = va_arg(ap, void*); break;
        default: break; // '?' and the version digits
        }
    }
    va_end(ap);
    if (strcmp(interface->name, "zwlr_screencopy_frame_v1") == 0) {
        if (opcode == frameBuffer) {
            // wl_shm's two fixed codes differ from DRM's fourcc; the others are fourcc already.
            const uint32_t format = args[0].u;
            lastFormat = format == shmArgb8888 ? 0x34325241u : format == shmXrgb8888 ? 0x34325258u : format;
            lastWidth = args[1].u;
            lastHeight = args[2].u;
        } else if (opcode == frameBufferDone && wl_resource_get_version(resource) >= 3) {
            union wl_argument dmabuf[3];
            dmabuf[0].u = lastFormat;
            dmabuf[1].u = lastWidth;
            dmabuf[2].u = lastHeight;
            wl_resource_post_event_array(resource, frameLinuxDmabuf, dmabuf);
        }
    }
    wl_resource_post_event_array(resource, opcode, args);
}
