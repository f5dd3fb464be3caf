// The change board of captured windows (protocol.hpp), mapped read-only in the web process: the
// page asks it whether a window is still as a frame of it shows it, with no message to the shell.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/handles.hpp"
#include "shell/extension/page_parts.hpp"
#include "shell/extension/protocol.hpp"

namespace velmora::shell::page_extension {

namespace {

// Asked for once per process, by the first page that shows the app, and mapped for the
// process's life.
bool changes_asked = false;
const std::uint64_t* change_board = nullptr;
std::size_t change_board_slots = 0;

void on_changes(GObject* source, GAsyncResult* result, gpointer) {
  const core::GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  // Without it every window counts as changed, and each frame is taken.
  if (!reply.get() || std::strcmp(webkit_user_message_get_name(reply.get()), changes_reply) != 0) return;
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply.get());
  const int fd = fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return;
  struct stat st {};
  void* memory = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(std::uint64_t)))
    memory = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);  // the mapping keeps the memory
  if (memory == MAP_FAILED) return;
  change_board = static_cast<const std::uint64_t*>(memory);
  change_board_slots = static_cast<std::size_t>(st.st_size) / sizeof(std::uint64_t);
}

}  // namespace

void ask_for_changes(WebKitWebPage* page) {
  if (changes_asked) return;
  changes_asked = true;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(changes_message, nullptr), nullptr, on_changes,
                                       nullptr);
}

// Whether the board's counter `slot` still holds `count`: whether the window a frame was stamped
// so is still as that frame shows it.
JSCValue* page_unchanged(GPtrArray* args, gpointer) {
  JSCContext* context = jsc_context_get_current();
  auto* slot = args->len > 0 ? static_cast<JSCValue*>(g_ptr_array_index(args, 0)) : nullptr;
  auto* count = args->len > 1 ? static_cast<JSCValue*>(g_ptr_array_index(args, 1)) : nullptr;
  bool unchanged = false;
  if (change_board && slot && count && jsc_value_is_number(slot) && jsc_value_is_number(count)) {
    const double index = jsc_value_to_double(slot);
    if (index >= 0 && index < double(change_board_slots) && index == std::floor(index)) {
      const std::uint64_t now = __atomic_load_n(&change_board[static_cast<std::size_t>(index)], __ATOMIC_ACQUIRE);
      unchanged = double(now) == jsc_value_to_double(count);
    }
  }
  return jsc_value_new_boolean(context, unchanged ? TRUE : FALSE);
}

}  // namespace velmora::shell::page_extension
