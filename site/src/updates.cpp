// Update manifests and archives, served only from the folder given with --updates: latest.json at
// both manifest addresses, and /updates/<name> for a plain file directly inside that folder.
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "routes.hpp"

namespace velmora::site {

namespace {

namespace fs = std::filesystem;

void not_found(httplib::Response& res) {
  send_json(res, 404, {{"code", "not_found"}, {"message", "No update is offered here."}});
}

// The file `name` inside `folder`, when it is a regular file there (no path tricks, no links out).
std::optional<fs::path> file_in(const std::string& folder, const std::string& name) {
  // A name starts with a letter or digit and has 1 to 128 characters, so ".hidden" and "a/b" are
  // refused.
  static const std::regex plain(R"([A-Za-z0-9][A-Za-z0-9._-]{0,127})");
  // An empty folder offers nothing. The pattern alone would let "a..b" through, hence the search
  // for two dots.
  if (folder.empty() || !std::regex_match(name, plain) || name.find("..") != std::string::npos) return std::nullopt;
  std::error_code error;
  fs::path base = fs::canonical(folder, error);
  if (error) return std::nullopt;
  // Both paths have their symbolic links resolved, so the parents compare like with like: a link
  // app.gz leading to /srv/other/app.gz has the parent /srv/other and is refused, while a link to
  // a neighbour in the folder passes. A missing file sets `error`.
  fs::path file = fs::canonical(base / name, error);
  if (error || file.parent_path() != base || !fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

const char* content_type(const fs::path& file) {
  std::string name = file.filename().string();
  auto ends = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends(".json")) return "application/json";
  if (ends(".gz") || ends(".tgz")) return "application/gzip";
  return "application/octet-stream";
}

void send_file(httplib::Response& res, const fs::path& file) {
  // Shared, because the server calls the provider after this function has returned; the provider's
  // copy keeps the file open until then.
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  std::error_code error;
  auto size = fs::file_size(file, error);
  if (!*stream || error) return not_found(res);
  res.set_content_provider(static_cast<size_t>(size), content_type(file),
                           [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                             // At most 64 KiB go out per call, and the server calls again with the
                             // next offset: 150,000 bytes leave as 65,536, 65,536 and 18,928.
                             std::vector<char> buffer(std::min<size_t>(length, size_t{64} * 1024));
                             stream->seekg(static_cast<std::streamoff>(offset));
                             stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                             auto got = stream->gcount();
                             // Nothing could be read, as when the file has shrunk since its size
                             // was taken; false ends the transfer.
                             if (got <= 0) return false;
                             sink.write(buffer.data(), static_cast<size_t>(got));
                             return true;
                           });
}

}  // namespace

// The handlers keep a reference to `site`, so it must outlive their use by the server.
void add_update_routes(httplib::Server& server, Services& site) {
  auto manifest = [&site](const httplib::Request&, httplib::Response& res) {
    auto file = file_in(site.options.updates_dir, "latest.json");
    if (!file) return not_found(res);
    send_file(res, *file);
  };
  server.Get("/latest.json", manifest);
  server.Get("/storage/v1/object/public/desktop/latest.json", manifest);
  server.Get(R"(/updates/([^/]+))", [&site](const httplib::Request& req, httplib::Response& res) {
    auto file = file_in(site.options.updates_dir, req.matches[1]);
    if (!file) return not_found(res);
    send_file(res, *file);
  });
}

}  // namespace velmora::site
