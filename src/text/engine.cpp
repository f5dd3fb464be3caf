#include "text/engine.hpp"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <string>

namespace velmora::text {

void quiet_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    setMsgSeverity(L_SEVERITY_NONE);
    tesseract::TessBaseAPI settings;
    settings.SetVariable("debug_file", "/dev/null");
  });
}

namespace {

std::unique_ptr<tesseract::TessBaseAPI> start_engine() {
  quiet_libraries();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // The LSTM recogniser alone, without word lists: game text (names, numbers) is read as it
  // stands, not corrected towards English words.
  const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values = {"0", "0"};
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
    throw Error(texts::no_engine);
  api->SetPageSegMode(tesseract::PSM_AUTO);
  return api;
}

// No OpenMP teams inside a reading (a setting of the reading thread): readings already run side
// by side, and teams on top made four readings at once four times slower.
void no_teams_on_this_thread() {
  thread_local bool set = false;
  if (set) return;
  omp_set_max_active_levels(0);
  set = true;
}

std::vector<TextLine> read_with(tesseract::TessBaseAPI& api, const Prepared& prepared) {
  // Frees the engine's picture and results when the reading ends, however it ends.
  struct ClearAfter {
    tesseract::TessBaseAPI& api;
    ~ClearAfter() { api.Clear(); }
  } clear{api};
  api.SetImage(prepared.picture.get());
  if (api.Recognize(nullptr) != 0) throw Error(texts::failed);

  std::vector<TextLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return lines;
  // Boxes are measured from the picture inside the margin and kept within it.
  const int margin = prepared.margin;
  const int width = pixGetWidth(prepared.picture.get()) - 2 * margin;
  const int height = pixGetHeight(prepared.picture.get()) - 2 * margin;
  if (width <= 0 || height <= 0) return lines;
  auto inside = [margin](int v, int size) { return std::clamp(v - margin, 0, size); };
  // Words, line by line; each line is then split where its words stand far apart.
  std::vector<Word> line_words;
  auto end_line = [&] {
    for (const auto& piece : split_at_gaps(line_words))
      if (auto line = make_line(piece, width, height)) lines.push_back(std::move(*line));
    line_words.clear();
  };
  constexpr auto level = tesseract::RIL_WORD;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) end_line();
    if (it->Empty(level)) continue;
    std::unique_ptr<char[]> text(it->GetUTF8Text(level));
    Word word;
    if (!text || !it->BoundingBox(level, &word.box.left, &word.box.top, &word.box.right, &word.box.bottom)) continue;
    word.box = {inside(word.box.left, width), inside(word.box.top, height), inside(word.box.right, width),
                inside(word.box.bottom, height)};
    word.text = text.get();
    word.confidence = it->Confidence(level);
    line_words.push_back(std::move(word));
  } while (it->Next(level));
  end_line();
  return lines;
}

}  // namespace

Engines::Engines(std::size_t most) : most_(most ? most : 1) {}

Engines::~Engines() = default;

std::size_t Engines::made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

std::unique_ptr<tesseract::TessBaseAPI> Engines::borrow() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !free_.empty() || made_ < most_; });
  if (!free_.empty()) {
    auto engine = std::move(free_.back());
    free_.pop_back();
    return engine;
  }
  ++made_;  // counted while it starts, so no other reading starts one beyond the limit
  lock.unlock();
  try {
    return start_engine();
  } catch (...) {
    lock.lock();
    --made_;
    lock.unlock();
    freed_.notify_one();
    throw;
  }
}

void Engines::give_back(std::unique_ptr<tesseract::TessBaseAPI> engine) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(engine));
  }
  freed_.notify_one();
}

std::vector<TextLine> Engines::read_lines(const Prepared& prepared) {
  no_teams_on_this_thread();
  auto engine = borrow();
  struct GiveBack {
    Engines& engines;
    std::unique_ptr<tesseract::TessBaseAPI>& engine;
    ~GiveBack() { engines.give_back(std::move(engine)); }
  } give_back{*this, engine};
  return read_with(*engine, prepared);
}

Engines& engines() {
  static auto* shared = new Engines();  // kept to the end of the process: readings may still run
  return *shared;
}

std::vector<TextLine> read_lines(const Prepared& prepared) { return engines().read_lines(prepared); }

}  // namespace velmora::text
