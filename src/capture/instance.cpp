/*
 * Turns what is known of a window's process into evidence that can be compared, saved as JSON and
 * read back. evidence_of builds it from a live process, instance_json and read_instance carry it
 * through storage, and save_due decides when the stored copy is replaced.
 */
#include "capture/instance.hpp"

#include <glib.h>

#include "core/handles.hpp"

namespace velmora::capture {

namespace {

// Longest boot id and digest read back; the kernel's boot id has 36 characters, a digest 64.
constexpr std::size_t kLongestText = 128;

std::optional<std::string> text_at(const core::Json& value, const char* key) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > kLongestText) return std::nullopt;
  return text;
}

// A negative or fractional number counts as absent, just like a missing key.
std::optional<std::uint64_t> number_at(const core::Json& value, const char* key) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

std::string command_digest(const std::vector<std::string>& command) {
  core::Owned<GChecksum, g_checksum_free> sum(g_checksum_new(G_CHECKSUM_SHA256));
  // Hashing the NUL keeps argument borders in the digest: "ab", "c" and "a", "bc" differ.
  for (const auto& argument : command)
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(argument.c_str()),
                      static_cast<gssize>(argument.size() + 1));  // with its NUL
  // The checksum owns this text, so it is copied into the returned string before `sum` frees it.
  return g_checksum_get_string(sum.get());
}

bool started_after(const Identity& process, const Moment& moment) {
  // A start counted at 1000 may be as late as 1009: against a moment of 1005 the answer is true,
  // against 1010 false.
  return process.boot != moment.boot || process.started + kStartTickMs > moment.ms;
}

Evidence evidence_of(const std::optional<Process>& process, const Moment& now) {
  Evidence evidence;
  if (process) {
    evidence.process = process->identity;
    evidence.digest = process->digest;
  }
  evidence.seen = now;
  return evidence;
}

core::Json instance_json(const Evidence& evidence) {
  core::Json out = core::Json::object();
  const Moment seen = evidence.seen.value_or(Moment{});
  out["boot"] = seen.boot;
  out["pid"] = evidence.process ? core::Json(evidence.process->pid) : core::Json(nullptr);
  out["started"] = evidence.process ? core::Json(evidence.process->started) : core::Json(nullptr);
  out["command"] = evidence.digest ? core::Json(*evidence.digest) : core::Json(nullptr);
  out["seen"] = seen.ms;
  return out;
}

std::optional<Evidence> read_instance(const core::Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto boot = text_at(value, "boot");
  const auto seen = number_at(value, "seen");
  // Without a boot id and a time nothing here can be compared, so the whole record is refused; the
  // other fields may be absent one by one.
  if (!boot || !seen) return std::nullopt;
  Evidence evidence;
  evidence.seen = Moment{*boot, *seen};
  const auto pid = number_at(value, "pid");
  const auto started = number_at(value, "started");
  // The range is checked before narrowing, or 4294967297 would become pid 1. The record has one
  // boot id, shared by the process and the moment.
  if (pid && started && *pid > 0 && *pid <= UINT32_MAX)
    evidence.process = Identity{*boot, static_cast<std::uint32_t>(*pid), *started};
  evidence.digest = text_at(value, "command");
  return evidence;
}

bool save_due(const std::optional<Evidence>& saved, const Evidence& now, const std::optional<Moment>& newest_window) {
  if (!saved || !saved->seen || !now.seen) return true;
  if (saved->process != now.process || saved->digest != now.digest) return true;
  const Moment& then = *saved->seen;
  // Times are compared only once the boots match. Evidence saved at 100000 ms is still fresh at
  // 160000 and due at 160001.
  if (then.boot != now.seen->boot || now.seen->ms > then.ms + kSeenRefreshMs) return true;
  // A window opened in the very millisecond of the save counts as newer.
  return newest_window && newest_window->boot == then.boot && newest_window->ms >= then.ms;
}

}  // namespace velmora::capture
