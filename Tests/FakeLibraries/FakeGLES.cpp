// Stand-ins for the EGL and OpenGL ES libraries, built three ways: each
// exports a few of the loader's names, some of them shared, so a test can tell
// from which library a slot was bound. The bodies are never called.
extern "C"
{
#if defined(BRIMO_FAKE_GLES_CM)
void glAlphaFunc() {}
void glClear() {}
#elif defined(BRIMO_FAKE_EGL)
void eglGetError() {}
void eglInitialize() {}
void glClear() {}
#elif defined(BRIMO_FAKE_GLES_V2)
void glClear() {}
void glUseProgram() {}
#endif
}
