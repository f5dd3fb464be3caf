#include "text/engine.hpp"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>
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

tesseract::TessBaseAPI& thread_engine() {
  thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;
  if (engine) return *engine;
  quiet_libraries();
  // No OpenMP teams inside a reading (a setting of this thread): readings already run side by
  // side on the worker threads, and teams on top made four readings at once four times slower.
  omp_set_max_active_levels(0);
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // The LSTM recogniser alone, without word lists: game text (names, numbers) is read as it
  // stands, not corrected towards English words.
  const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values = {"0", "0"};
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
    throw shell::CommandError(texts::no_engine);
  api->SetPageSegMode(tesseract::PSM_AUTO);
  engine = std::move(api);
  return *engine;
}

// Frees the engine's picture and results when a reading ends, however it ends.
struct ClearAfter {
  tesseract::TessBaseAPI& api;
  ~ClearAfter() { api.Clear(); }
};

}  // namespace

std::vector<TextLine> read_lines(PIX* prepared) {
  tesseract::TessBaseAPI& api = thread_engine();
  ClearAfter clear{api};
  api.SetImage(prepared);
  if (api.Recognize(nullptr) != 0) throw shell::CommandError(texts::failed);

  std::vector<TextLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return lines;
  const int width = pixGetWidth(prepared), height = pixGetHeight(prepared);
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
    word.text = text.get();
    word.confidence = it->Confidence(level);
    line_words.push_back(std::move(word));
  } while (it->Next(level));
  end_line();
  return lines;
}

}  // namespace velmora::text
