// The app module's bytes, included as they were built (VELMORA_APP_IMAGE names the file).
#ifndef VELMORA_APP_IMAGE
#error "VELMORA_APP_IMAGE must name the app module"
#endif

asm(".section .rodata.velmora_app,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl velmora_app_image\n"
    "velmora_app_image:\n"
    ".incbin \"" VELMORA_APP_IMAGE
    "\"\n"
    ".globl velmora_app_image_end\n"
    "velmora_app_image_end:\n"
    ".previous\n");
