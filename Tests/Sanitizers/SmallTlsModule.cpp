// A library with a small thread-local block, loaded at run time: the C
// library gives each thread its own copy of the block from malloc.
thread_local char tBlock[32];

extern "C" __attribute__((visibility("default"))) char* TouchSmallTlsBlock()
{
  tBlock[0] = 1;
  return tBlock;
}
