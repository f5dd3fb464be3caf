// The public game catalogue: imported from the generated catalogue file into the database, and
// read by the three public catalogue reads and by the data actions that check ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "db.hpp"
#include "envelope.hpp"

namespace velmora::site {

class Catalogue {
 public:
  // Imports `source` (the generated catalogue.json) unless the database already holds this version.
  Catalogue(Db& db, std::string_view source);

  // The whole answer body of game-catalog, built once.
  const std::string& game_catalog_answer() const { return m_game_catalog; }
  json form_availability(int64_t form_id);
  json search_by_species(int64_t species_id, int64_t limit);
  json search_by_name(std::string_view text, int64_t limit);
  std::optional<bool> breedable(int64_t species_id);
  bool form_exists(int64_t form_id);
  bool game_exists(int64_t game_id);
  // Pokémon numbers that have a sprite picture.
  bool has_sprite(int64_t number) const { return m_sprite_numbers.count(number) > 0; }

 private:
  void import_if_needed(std::string_view source);
  void build_game_catalog();
  void load_sprite_numbers();

  Db& m_db;
  std::string m_game_catalog;
  std::unordered_set<int64_t> m_sprite_numbers;
};

}  // namespace velmora::site
