// The database layout: accounts and sign-in, the users' records, and the public catalogue.
#pragma once

#include "db.hpp"

namespace velmora::site {

// Creates what is missing; never drops or changes user data.
void migrate(Db& db);

}  // namespace velmora::site
