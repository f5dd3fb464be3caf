#include "shell/window.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/handles.hpp"
#include "shell/bridge.hpp"
#include "shell/date_locale_page.hpp"
#include "shell/extension/install.hpp"
#include "shell/navigation.hpp"
#include "shell/shell.hpp"
#include "shell/text_scale_follow.hpp"
#include "shell/tooltips.hpp"

namespace velmora::shell {

namespace {

using EventPtr = core::Owned<GdkEvent, gdk_event_free>;
using AppInfoPtr = core::Owned<WebKitApplicationInfo, webkit_application_info_unref>;

const char* window_css = R"CSS(
window.velmora-main, window.velmora-main decoration { background-color: #000000; }
/* Without a compositor there is no shadow to draw: no frame around the page either. */
window.velmora-main.solid-csd decoration { margin: 0; border: none; box-shadow: none; padding: 0; }
button.velmora-window-button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0;
  border-radius: 6px; border: none; box-shadow: none; background-image: none;
  -gtk-icon-shadow: none; outline: none;
}
button.velmora-window-button.close { background-color: #ff5f57; }
button.velmora-window-button.minimise { background-color: #febc2e; }
button.velmora-window-button.maximise { background-color: #28c840; }
button.velmora-window-button:backdrop { background-color: #3a3a3a; }
)CSS";

GtkWidget* window_button(const char* css_class, const char* tooltip) {
  GtkWidget* b = gtk_button_new();
  gtk_widget_set_can_focus(b, FALSE);
  gtk_widget_set_tooltip_text(b, tooltip);
  gtk_widget_set_size_request(b, 12, 12);
  GtkStyleContext* sc = gtk_widget_get_style_context(b);
  gtk_style_context_add_class(sc, "velmora-window-button");
  gtk_style_context_add_class(sc, css_class);
  if (AtkObject* a = gtk_widget_get_accessible(b)) atk_object_set_name(a, tooltip);
  return b;
}

// Turns off the features that slow a hidden page's timers: the page keeps counting while the
// window is hidden.
void keep_hidden_page_running(WebKitSettings* settings) {
  const core::Owned<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features.get(), i);
    std::string id = webkit_feature_get_identifier(f);
    if (id.find("HiddenPage") != std::string::npos ||
        id.find("VisibilityBasedProcessSuppression") != std::string::npos ||
        id == "BackgroundWebContentRunningBoardThrottlingEnabled")
      webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
}

// The compiled-in icon becomes the default of every window the shell shows.
void set_default_icon(const config::WindowConfig& cfg) {
  const auto side = cfg.icon_size;
  if (side <= 0 || cfg.icon_rgba.size() != static_cast<std::size_t>(side) * side * 4) return;
  const core::GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(cfg.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                  side, side, side * 4, nullptr, nullptr));
  gtk_window_set_default_icon(icon.get());
}

}  // namespace

namespace {

// The place kept on the window itself while it is hidden.
constexpr const char* kept_place_key = "velmora-kept-place";

struct KeptPlace {
  int x;
  int y;
};

}  // namespace

void hide_keeping_place(GtkWindow* window) {
  if (gtk_widget_get_visible(GTK_WIDGET(window))) {
    auto* place = new KeptPlace{};
    gtk_window_get_position(window, &place->x, &place->y);
    g_object_set_data_full(G_OBJECT(window), kept_place_key, place,
                           [](gpointer p) { delete static_cast<KeptPlace*>(p); });
  }
  gtk_widget_hide(GTK_WIDGET(window));
}

void show_at_kept_place(GtkWindow* window) {
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) {
    if (const auto* place = static_cast<const KeptPlace*>(g_object_get_data(G_OBJECT(window), kept_place_key)))
      gtk_window_move(window, place->x, place->y);
  }
  gtk_widget_show(GTK_WIDGET(window));
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

namespace {

// Size, decorations and style of window main, with an empty custom title bar: client-side
// decorations with no title shown; the page draws the whole window.
GtkWindow* make_window(GtkApplication* app, const config::WindowConfig& cfg) {
  GtkWidget* win = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(win);
  gtk_window_set_title(window, std::string(cfg.title).c_str());
  follow_text_scale(window, cfg);
  gtk_window_set_resizable(window, cfg.resizable);
  gtk_window_set_decorated(window, cfg.decorations);
  gtk_window_set_keep_above(window, cfg.always_on_top);
  gtk_window_set_position(window, cfg.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  set_default_icon(cfg);
  gtk_style_context_add_class(gtk_widget_get_style_context(win), "velmora-main");

  const core::GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), window_css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(win), GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(window, titlebar);
  return window;
}

// The web view with the bridge's routes and the settings the page runs with.
WebKitWebView* make_view(Shell& shell, WebKitWebContext* context) {
  // The page extension goes to the web process that this first view starts.
  page_extension::install(context, config::app_origin);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                            shell.options().automation ? TRUE : FALSE, nullptr));
  register_page_calls(shell, view);
  tell_date_locale(view, config::app_origin);
  GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(view, &black);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, config::dev_build());
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  const char* console = std::getenv("VELMORA_PAGE_CONSOLE");
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, console && *console == '1');
  keep_hidden_page_running(settings);
  hide_tooltips_until_the_pointer_moves(GTK_WIDGET(view));
  return view;
}

// The page stays the app's own: see shell/navigation.hpp. Decided before any request leaves.
void keep_page_own(Shell& shell, WebKitWebView* view) {
  static const std::vector<std::string> frame_origins = frame_sources(shell.context().csp);
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          // No second window: the page sends links to the system itself.
          webkit_policy_decision_ignore(d);
          return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
          const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
          if (!uri || !navigation_allowed(uri, config::app_origin, frame_origins)) {
            webkit_policy_decision_ignore(d);
            return TRUE;
          }
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
          auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(d);
          const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
          if (webkit_response_policy_decision_is_main_frame_main_resource(rd) &&
              (!uri || !main_frame_may_show(uri, config::app_origin))) {
            webkit_policy_decision_ignore(d);
            return TRUE;
          }
        }
        return FALSE;
      }),
      nullptr);
}

void watch_page_process(Shell& shell, WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     // A signal sent to the whole process group (Ctrl+C in a terminal, the end of
                     // a session) also ends the page's process: with the quit already asked for,
                     // nothing is left to wait for. The counts not yet sent stay in the settings file.
                     if (shell->quitting()) {
                       // After this signal: the exit takes the view down.
                       g_idle_add(
                           +[](gpointer s) {
                             static_cast<Shell*>(s)->request_exit(0);
                             return G_SOURCE_REMOVE;
                           },
                           shell);
                     }
                     // Otherwise the page crashed: bring it back as it was rather than leave a
                     // blank window.
                     else
                       shell->page_process_ended(reason);
                   }),
                   &shell);
  if (!config::dev_build()) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
}

// The page under the window's own close, minimise and maximise buttons.
void add_page_and_buttons(GtkWindow* window, WebKitWebView* view) {
  GtkWidget* win = GTK_WIDGET(window);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_START);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);
  gtk_widget_set_margin_start(buttons, 14);
  gtk_widget_set_margin_top(buttons, 16);
  GtkWidget* close = window_button("close", "Close");
  GtkWidget* minimise = window_button("minimise", "Minimise");
  GtkWidget* maximise = window_button("maximise", "Maximise");
  gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), minimise, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), maximise, FALSE, FALSE, 0);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  gtk_container_add(GTK_CONTAINER(win), overlay);

  g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) {
                     // The same path as the window manager's close: a close request.
                     const EventPtr e(gdk_event_new(GDK_DELETE));
                     // The event owns its window's reference, given back with the event.
                     e->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w))));
                     e->any.send_event = TRUE;
                     gtk_main_do_event(e.get());
                   }),
                   win);
  g_signal_connect(minimise, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }),
                   win);
  g_signal_connect(maximise, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) { toggle_maximize(GTK_WINDOW(w)); }),
                   win);
}

}  // namespace

WindowParts build_main_window(Shell& shell, GtkApplication* app, WebKitWebContext* context) {
  GtkWindow* window = make_window(app, shell.context().window);
  WebKitWebView* view = make_view(shell, context);
  keep_page_own(shell, view);
  watch_page_process(shell, view);
  add_page_and_buttons(window, view);
  return {window, view};
}

void enable_automation(Shell& shell, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                     const AppInfoPtr info(webkit_application_info_new());
                     webkit_application_info_set_name(info.get(), "velmora");
                     webkit_application_info_set_version(info.get(), 0, 3, 1);
                     webkit_automation_session_set_application_info(session, info.get());
                     // The session's view is window main's: the handler goes with the view, so a
                     // session that outlives it gets none.
                     WebKitWebView* view = static_cast<Shell*>(self)->web_view();
                     if (!view) return;
                     g_signal_connect_object(session, "create-web-view",
                                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) -> WebKitWebView* {
                                               return WEBKIT_WEB_VIEW(v);
                                             }),
                                             view, GConnectFlags(0));
                   }),
                   &shell);
}

}  // namespace velmora::shell
