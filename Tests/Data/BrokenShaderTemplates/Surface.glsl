// A switch that is never closed.
#if defined(SPECULAR)
void main() {}
