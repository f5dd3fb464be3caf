// Carries a file built beside the program inside it, as read-only data: the bytes run from the
// symbol `name` to `name`_end, both hidden from other modules. `path` is a string literal that
// the build passes in; `alignment` aligns the first byte.
#pragma once

#define VELMORA_EMBED_FILE(name, path, alignment)           \
  asm(".section .rodata." #name                             \
      ",\"a\",@progbits\n"                                  \
      ".balign " #alignment                                 \
      "\n"                                                  \
      ".globl " #name "\n.hidden " #name "\n" #name         \
      ":\n"                                                 \
      ".incbin \"" path                                     \
      "\"\n"                                                \
      ".globl " #name "_end\n.hidden " #name "_end\n" #name \
      "_end:\n"                                             \
      ".previous\n")
