// What the route modules share: options, database, catalogue, accounts, outbox, dev aids, sprites.
#pragma once

#include "accounts.hpp"
#include "catalogue.hpp"
#include "db.hpp"
#include "options.hpp"
#include "outbox.hpp"

namespace velmora::site {

class DevTools;
class Sprites;

struct Services {
  const Options& options;
  Db& db;
  Catalogue& catalogue;
  Accounts& accounts;
  Outbox& outbox;
  DevTools& dev;
  Sprites& sprites;
};

}  // namespace velmora::site
