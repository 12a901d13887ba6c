/*
 * A GTK 3 program with a Tarnscope view: it shows the spectrum of a complex
 * 16-bit recording and its detected signals, prints the signal you click,
 * resizes the view with its window and destroys it when the window closes.
 *
 * Build: cc gtk3_host.c -o gtk3_host $(pkg-config --cflags --libs gtk+-3.0) -lTarnscope
 * Run:   ./gtk3_host RECORDING SAMPLE_RATE CENTRE_HZ [--pick]
 *        (RECORDING: interleaved little-endian int16 I/Q, e.g. a .sigmf-data
 *        of datatype ci16_le; --pick: exit after the first click)
 *
 * GTK's main loop iterates GLib's default main context, which is what drives
 * the views: nothing else is needed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <tarnscope.h>

enum { power = 12, bins = 1 << power, maxRecords = (bins - 100) / 202 };
static const double threshold = 6.0; /* dB above the noise floor */

static struct {
    TarnView *view;
    double sampleRate, startFrequency;
    TarnSignalRecord records[maxRecords];
    int32_t recordCount;
    gboolean pick;
} app;

static void on_select(int32_t index)
{
    if (index < 0) {
        printf("no signal\n");
    } else {
        const TarnSignalRecord *r = &app.records[index];
        printf("signal %d: %.6f MHz, %.1f kHz wide, %.1f dB\n", index,
               (app.startFrequency + r->centre) / 1e6, r->bandwidth / 1e3, r->level);
    }
    fflush(stdout);
    if (app.pick && index >= 0) {
        /* Safe from the view's own callback: the view goes once the click is handled. */
        DestoryView(app.view);
        app.view = NULL;
        gtk_main_quit();
    }
}

/* The averaged spectrum of every whole frame of the file, and its signals. */
static float *compute(const char *path, float levels[bins])
{
    struct stat info;
    if (stat(path, &info) != 0)
        return NULL;
    const int32_t frames = (int32_t)(info.st_size / (bins * 2 * sizeof(int16_t)));
    float *spectrum = CalcFFT(path, true, power, frames);
    if (!spectrum)
        return NULL;
    memcpy(levels, spectrum, sizeof(float) * bins); /* SignalDetecting smooths in place */
    SignalDetecting(spectrum, bins, app.sampleRate / bins, threshold, app.records, &app.recordCount);
    freeBuffer(spectrum);
    return levels;
}

static void on_size_allocate(GtkWidget *area, GdkRectangle *allocation, gpointer unused)
{
    (void)area;
    (void)unused;
    if (app.view)
        ResizeView(app.view, allocation->width, allocation->height);
}

static gboolean on_delete(GtkWidget *window, GdkEvent *event, gpointer unused)
{
    (void)window;
    (void)event;
    (void)unused;
    DestoryView(app.view); /* before its parent window goes */
    app.view = NULL;
    return FALSE; /* let GTK destroy the window, which ends the loop */
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s RECORDING SAMPLE_RATE CENTRE_HZ [--pick]\n", argv[0]);
        return 2;
    }
    app.sampleRate = atof(argv[2]);
    app.startFrequency = atof(argv[3]) - app.sampleRate / 2;
    app.pick = argc > 4 && strcmp(argv[4], "--pick") == 0;
    static float levels[bins];
    if (!compute(argv[1], levels)) {
        fprintf(stderr, "%s: cannot compute the spectrum of %s\n", argv[0], argv[1]);
        return 1;
    }

    gdk_set_allowed_backends("x11"); /* the views embed in X11 windows */
    gtk_init(&argc, &argv);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tarnscope in GTK 3 (C)");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 400);
    GtkWidget *area = gtk_drawing_area_new(); /* the view's parent: a window of its own */
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);

    /* The X11 window id of the area; asking for it gives the area a native window. */
    const Window parent = gdk_x11_window_get_xid(gtk_widget_get_window(area));
    const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
    app.view = CreateView((TarnHostWindow)parent, width, height);
    if (!app.view) {
        fprintf(stderr, "%s: the library made no view\n", argv[0]);
        return 1;
    }
    ShowFFT(app.view, levels, bins, true, (int32_t)app.sampleRate, (uint64_t)app.startFrequency,
            app.records, app.recordCount);
    RegisterSelectIndexChanged(app.view, on_select);
    g_signal_connect(area, "size-allocate", G_CALLBACK(on_size_allocate), NULL);
    printf("view in window 0x%lx, %dx%d\n", (unsigned long)parent, width, height);
    fflush(stdout);

    gtk_main();
    return 0;
}
