// A switch closed that was never opened.
void main() {}
#endif
