// The app module's bytes, included as they were built (VELMORA_APP_IMAGE names the file).
#ifndef VELMORA_APP_IMAGE
#error "VELMORA_APP_IMAGE must name the app module"
#endif

#include "core/embed.hpp"

VELMORA_EMBED_FILE(velmora_app_image, VELMORA_APP_IMAGE, 64);
