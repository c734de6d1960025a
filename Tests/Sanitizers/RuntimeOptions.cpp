// Options every AddressSanitizer program of this build starts with; the
// ASAN_OPTIONS variable adds to them and may override them.
//
// intercept_tls_get_addr=0: the leak checker of this toolchain guesses the
// bounds of a dynamically loaded library's thread-local block from the 16
// bytes before it when the block starts 16 bytes into a page. The C library
// allocates such blocks with malloc, so those bytes are the allocator's chunk
// header, and the guessed range starts near address 0: the check at exit
// then crashes ("Tracer caught signal 11") in whichever program the layout
// happens to fall that way. Without the interception nothing is lost: the
// blocks are allocated by the dynamic loader, whose allocations the checker
// treats as roots, so what they point to is still reached.
extern "C" const char* __asan_default_options()
{
  return "intercept_tls_get_addr=0";
}
