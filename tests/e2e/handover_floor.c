/* The floor of a second launch: a bare GApplication (GIO only, as velmora's launcher is) that,
 * started again, hands its arguments over to the running instance over the session bus and exits
 * 0; the running instance takes them and answers 0. bench_shell.py builds and times it beside
 * velmora's own second launch. */
#include <gio/gio.h>

static int on_command_line(GApplication *app, GApplicationCommandLine *cmdline, gpointer data) {
  (void)app;
  (void)cmdline;
  (void)data;
  return 0;
}

/* Only the first instance starts up: it keeps running, as the app does. */
static void on_startup(GApplication *app, gpointer data) {
  (void)data;
  g_application_hold(app);
}

int main(int argc, char **argv) {
  GApplication *app = g_application_new("app.velmora.HandOverFloor", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), NULL);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
