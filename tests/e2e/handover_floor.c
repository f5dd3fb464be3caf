/* The floor of a second launch: a bare GtkApplication that keeps one window and, started again,
 * hands its arguments over to the running instance and exits 0. bench_shell.py builds and times it
 * beside velmora's own second launch. */
#include <gtk/gtk.h>

static GtkWidget *window;

static int on_command_line(GApplication *app, GApplicationCommandLine *cmdline, gpointer data) {
  (void)cmdline;
  (void)data;
  if (!window) {
    window = gtk_application_window_new(GTK_APPLICATION(app));
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_widget_show_all(window);
  }
  gtk_window_present(GTK_WINDOW(window));
  return 0;
}

int main(int argc, char **argv) {
  GtkApplication *app = gtk_application_new("app.velmora.HandOverFloor", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
