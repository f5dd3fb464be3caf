/*
 * Opens libsecret's service through a subclass with its own prompt handling, and shares one
 * instance between callers. A prompt travels through a GTask: `prompt_async` creates it,
 * `prompt_performed` completes it and `prompt_finish` collects the result. `open_secret_service`
 * compares the bus name's present owner with the one it remembers to decide whether the shared
 * instance still serves.
 */
#include "keychain/secret_service.hpp"

#include <mutex>
#include <string>

#include "core/handles.hpp"

// Adds no state: the type exists so that its class can replace two virtual methods. The parent
// comes first, as GObject casts require.
struct _VelmoraSecretService {
  SecretService parent;
};
G_DECLARE_FINAL_TYPE(VelmoraSecretService, velmora_secret_service, VELMORA, SECRET_SERVICE, SecretService)
G_DEFINE_TYPE(VelmoraSecretService, velmora_secret_service, SECRET_TYPE_SERVICE)

namespace {

// Takes over the task reference made in `prompt_async` and drops it at the end, whichever of the
// three outcomes it returns.
void prompt_performed(GObject* prompt, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  GError* error = nullptr;
  GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(prompt), result, &error);
  // The task takes ownership of the value or the error; the destroy function frees a value that
  // nobody collects.
  if (value)
    g_task_return_pointer(task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  else if (error)
    g_task_return_error(task, error);
  else  // the keyring went away without a word: the store's failure without a message
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CLOSED, "%s", "");
  g_object_unref(task);
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(self, cancellable, callback, user_data);
  secret_prompt_perform(prompt, nullptr, return_type, cancellable, prompt_performed, task);
}

// The caller owns the returned variant; on failure it gets null and `error` is set.
GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void velmora_secret_service_class_init(VelmoraSecretServiceClass* klass) {
  auto* service = SECRET_SERVICE_CLASS(klass);
  // Replaced as a pair: `prompt_finish` reads its result as a GTask, which only this
  // `prompt_async` is sure to supply.
  service->prompt_async = prompt_async;
  service->prompt_finish = prompt_finish;
}

static void velmora_secret_service_init(VelmoraSecretService*) {}

namespace velmora::keychain {

namespace {

constexpr const char* service_name = "org.freedesktop.secrets";

// The connection that holds the Secret Service's name now, or "" (none, or no bus).
std::string service_owner() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return "";
  const core::GObjectPtr<GDBusConnection> held(bus);
  const core::GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", service_name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  if (!reply) return "";
  const gchar* owner = nullptr;
  // `&s` borrows the text from the reply, so it is copied into the returned string before the
  // reply is released.
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

}  // namespace

SecretService* open_secret_service(GCancellable* cancellable, GError** error) {
  // One connection, with its session, while the same keyring runs (as libsecret keeps its own);
  // a new one once another holds the name.
  static std::mutex mutex;
  static SecretService* service = nullptr;  // kept for the process's life
  static std::string owner;
  // Held through the opening too, so callers arriving together share one new connection instead of
  // each opening their own.
  const std::lock_guard guard(mutex);
  const std::string now = service_owner();
  // If the remembered owner is ":1.42" and the keyring restarts as ":1.97", the names differ and a
  // new service is opened. An unknown owner also forces a fresh attempt.
  if (!service || now.empty() || now != owner) {
    SecretService* opened = secret_service_open_sync(velmora_secret_service_get_type(), nullptr,
                                                     SECRET_SERVICE_OPEN_SESSION, cancellable, error);
    // A failed opening leaves the earlier service and owner in place for the next caller to
    // compare.
    if (!opened) return nullptr;
    if (service) g_object_unref(service);
    service = opened;
    // Read from the new proxy, not taken from `now`, since the name may have changed hands during
    // the opening.
    const core::GFreePtr<> name_owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened)));
    owner = name_owner ? name_owner.get() : "";
  }
  // The cache keeps its own reference, so replacing the service later doesn't free one that a
  // caller still uses.
  return SECRET_SERVICE(g_object_ref(service));
}

}  // namespace velmora::keychain
