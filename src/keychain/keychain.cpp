#include "keychain/keychain.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/handles.hpp"
#include "keychain/keychain_queue.hpp"
#include "keychain/keychain_text.hpp"
#include "keychain/secret_service.hpp"

namespace velmora::keychain {

namespace {

using ServicePtr = core::GObjectPtr<SecretService>;
using ItemPtr = core::GObjectPtr<SecretItem>;
using CollectionPtr = core::GObjectPtr<SecretCollection>;
using AttributesPtr = core::Owned<GHashTable, g_hash_table_unref>;
using ValuePtr = core::Owned<SecretValue, secret_value_unref>;
using ListPtr = core::Owned<GList, g_list_free>;

// Items are matched by their two attributes alone (not by libsecret's xdg:schema), so an item
// written by another tool for this service and account is ours too, and an item of any other
// service is never touched.
const SecretSchema* schema() {
  static const std::string name = std::string(config::app_id()) + ".Secret";
  static const SecretSchema s = {name.c_str(),
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

// The credential store's own message, then the error is gone. Work cancelled because its bound
// passed has been answered already; its text only says so.
[[noreturn]] void fail(GError* error) {
  const core::GErrorPtr owned(error);
  std::string text = "The keyring failed without saying why.";
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) throw Error(std::string(no_answer_text));
  if (error) {
    g_dbus_error_strip_remote_error(error);
    if (error->message && *error->message) text = error->message;
  }
  throw Error(text);
}

// One credential-store entry: the Secret Service and the attributes of one key's item.
struct Entry {
  ServicePtr service;
  AttributesPtr attributes;
};

Entry entry(const std::string& key) {
  if (key.empty()) throw Error(std::string(empty_key_text));
  GError* error = nullptr;
  SecretService* service = open_secret_service(current_cancellable(), &error);
  if (!service) fail(error);
  const std::string id(config::app_id());
  GHashTable* attributes = secret_attributes_build(schema(), "service", id.c_str(), "account", key.c_str(), nullptr);
  return {ServicePtr(service), AttributesPtr(attributes)};
}

// Every item of the entry, in every collection; locked ones are unlocked first (the desktop may
// ask the user), and stay locked when that is refused.
std::vector<ItemPtr> find(const Entry& e, bool load_secrets) {
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GError* error = nullptr;
  // The list's items are handed over one by one; the list itself goes with `found`.
  const ListPtr found(
      secret_service_search_sync(e.service.get(), schema(), e.attributes.get(), flags, current_cancellable(), &error));
  if (error) fail(error);
  std::vector<ItemPtr> items;
  for (GList* l = found.get(); l; l = l->next) items.emplace_back(static_cast<SecretItem*>(l->data));
  return items;
}

// Unlocks the default collection when it is locked (the desktop may ask the user); answers
// whether it was locked. Nothing to do when there is no default collection yet (storing creates
// it). A collection that stays locked is an error.
bool unlock_default_collection(const Entry& e) {
  GError* error = nullptr;
  CollectionPtr collection(secret_collection_for_alias_sync(e.service.get(), SECRET_COLLECTION_DEFAULT,
                                                            SECRET_COLLECTION_NONE, current_cancellable(), &error));
  if (error) fail(error);
  if (!collection || !secret_collection_get_locked(collection.get())) return false;
  GList objects = {collection.get(), nullptr, nullptr};
  secret_service_unlock_sync(e.service.get(), &objects, current_cancellable(), nullptr, &error);
  if (error) fail(error);
  if (secret_collection_get_locked(collection.get())) throw Error(std::string(locked_text));
  return true;
}

// The key's items. Finding none proves "no item" only when the default collection could be
// looked into: gnome-keyring, for one, hides the items of a locked collection.
std::vector<ItemPtr> find_all(const Entry& e, bool load_secrets) {
  auto items = find(e, load_secrets);
  if (items.empty() && unlock_default_collection(e)) items = find(e, load_secrets);
  return items;
}

// The item to use among several for one key: the most recently changed unlocked one.
SecretItem* pick(const std::vector<ItemPtr>& items) {
  SecretItem* best = nullptr;
  bool any_locked = false;
  for (auto& item : items) {
    if (secret_item_get_locked(item.get())) {
      any_locked = true;
      continue;
    }
    if (!best || secret_item_get_modified(item.get()) > secret_item_get_modified(best)) best = item.get();
  }
  if (!best && any_locked) throw Error(std::string(locked_text));
  return best;
}

void delete_item(SecretItem* item) {
  GError* error = nullptr;
  if (!secret_item_delete_sync(item, current_cancellable(), &error)) fail(error);
}

}  // namespace

core::Json keychain_get(const std::string& key) {
  Entry e = entry(key);
  auto items = find_all(e, true);
  SecretItem* item = pick(items);
  if (!item) return nullptr;
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, current_cancellable(), &error)) fail(error);
    value.reset(secret_item_get_secret(item));
    if (!value) throw Error(std::string(locked_text));
  }
  gsize size = 0;
  const gchar* data = secret_value_get(value.get(), &size);
  auto text = secret_text(std::string_view(data ? data : "", data ? size : 0));
  if (!text) throw Error(std::string(not_text));
  return *text;
}

void keychain_set(const std::string& key, const std::string& value) {
  Entry e = entry(key);
  auto items = find_all(e, false);
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* error = nullptr;
  if (SecretItem* item = pick(items)) {
    if (!secret_item_set_secret_sync(item, secret.get(), current_cancellable(), &error)) fail(error);
    // One item per key: other unlocked copies would make a later read ambiguous.
    for (auto& other : items)
      if (other.get() != item && !secret_item_get_locked(other.get())) delete_item(other.get());
    return;
  }
  unlock_default_collection(e);
  const std::string label = item_label(key);
  if (!secret_service_store_sync(e.service.get(), schema(), e.attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), secret.get(), current_cancellable(), &error))
    fail(error);
}

void keychain_delete(const std::string& key) {
  Entry e = entry(key);
  auto items = find_all(e, false);
  for (auto& item : items)
    if (secret_item_get_locked(item.get())) throw Error(std::string(locked_text));
  for (auto& item : items) delete_item(item.get());
}

}  // namespace velmora::keychain
