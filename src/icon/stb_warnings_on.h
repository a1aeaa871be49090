// Ends the block opened by stb_warnings_off.h.
#pragma GCC diagnostic pop
