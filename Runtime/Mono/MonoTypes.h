#pragma once
// The managed runtime's handle types as the engine sees them: opaque structs
// owned by the runtime, plus the few plain types and callbacks of its
// embedding interface. The runtime is loaded at run time and never linked, so
// the engine declares these itself instead of including the runtime's headers
// (whose function declarations would clash with the pointer table of
// MonoFunctions.h).

#include <cstdint>

typedef int32_t mono_bool;
typedef uint8_t mono_byte;
typedef char16_t mono_unichar2;

typedef struct _MonoDomain MonoDomain;
typedef struct _MonoAssembly MonoAssembly;
typedef struct _MonoAssemblyName MonoAssemblyName;
typedef struct _MonoImage MonoImage;
typedef struct _MonoClass MonoClass;
typedef struct _MonoClassField MonoClassField;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoMethodSignature MonoMethodSignature;
typedef struct _MonoProperty MonoProperty;
typedef struct _MonoType MonoType;
typedef struct _MonoVTable MonoVTable;
typedef struct _MonoObject MonoObject;
typedef struct _MonoString MonoString;
typedef struct _MonoArray MonoArray;
typedef struct _MonoException MonoException;
typedef struct _MonoThread MonoThread;
typedef struct _MonoReflectionType MonoReflectionType;
typedef struct _MonoReflectionMethod MonoReflectionMethod;
typedef struct _MonoReflectionAssembly MonoReflectionAssembly;
typedef struct _MonoCustomAttrInfo MonoCustomAttrInfo;
typedef struct MonoDlFallbackHandler MonoDlFallbackHandler;

// Status of opening an image or assembly (0 is success).
typedef int32_t MonoImageOpenStatus;
// Symbol format for the runtime's debugger support.
typedef int32_t MonoDebugFormat;

// The runtime's element-type codes (mono_type_get_type) the engine tells apart.
inline constexpr int32_t kMonoTypeBoolean = 0x02;
inline constexpr int32_t kMonoTypeInt32 = 0x08;
inline constexpr int32_t kMonoTypeSingle = 0x0c;
inline constexpr int32_t kMonoTypeDouble = 0x0d;
inline constexpr int32_t kMonoTypeString = 0x0e;
inline constexpr int32_t kMonoTypeValueType = 0x11;
inline constexpr int32_t kMonoTypeClass = 0x12;
inline constexpr int32_t kMonoTypeGenericInstance = 0x15;
inline constexpr int32_t kMonoTypeNativeInt = 0x18;
inline constexpr int32_t kMonoTypeObject = 0x1c;
// The runtime's own symbol format; it also reads portable symbol files.
inline constexpr MonoDebugFormat kMonoDebugFormatMono = 1;

typedef void (*MonoFunc)(void* data, void* userData);
typedef mono_bool (*MonoStackWalk)(MonoMethod* method, int32_t nativeOffset, int32_t ilOffset, mono_bool managed, void* data);
typedef mono_bool (*MonoCoreClrPlatformCB)(const char* imageName);
// Where a native plug-in library lives: a path, or the name unchanged.
typedef const char* (*MonoFindPluginCallback)(const char* libraryName);
typedef void* (*MonoDlFallbackLoad)(const char* name, int32_t flags, char** error, void* userData);
typedef void* (*MonoDlFallbackSymbol)(void* handle, const char* name, char** error, void* userData);
typedef void* (*MonoDlFallbackClose)(void* handle, void* userData);
