/* The start-up benchmark's reference: a bare WebKitGTK window of the main window's size
 * loading an empty page. Prints "<event> <CLOCK_MONOTONIC microseconds>" for the page's
 * first paint and its finished load, then runs until terminated. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static gulong draw_handler;

static gboolean first_draw_cb(GtkWidget* view, cairo_t* cr, gpointer data) {
  (void)cr;
  (void)data;
  printf("first-paint %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
  fflush(stdout);
  g_signal_handler_disconnect(view, draw_handler);
  return FALSE;
}

static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED && draw_handler == 0) {
    draw_handler = g_signal_connect_after(view, "draw", G_CALLBACK(first_draw_cb), NULL);
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    printf("page-loaded %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
    fflush(stdout);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 680);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>bare</title>", NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
