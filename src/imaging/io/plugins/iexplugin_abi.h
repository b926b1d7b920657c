/* The C interface between the program and an image-format plug-in library. A library exports
 * the nine IEX_ functions below (all of them, or it is refused); the program calls them with
 * the C calling convention. Both sides include this header. */
#ifndef ORBIPIX_IEXPLUGIN_ABI_H
#define ORBIPIX_IEXPLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Info codes of IEX_GetInfo (a pointer to the value) and IEX_SetInfo. */
enum {
    IEX_INFO_WIDTH = 0,         /* int32 */
    IEX_INFO_HEIGHT = 1,        /* int32; IEX_PREVIEW_HEIGHT after a read: an embedded JPEG */
    IEX_INFO_PIXELFORMAT = 2,   /* int32, the program's pixel format number 0..8 */
    IEX_INFO_ROWS = 4,          /* the rows themselves (the pointer is the first row) */
    IEX_INFO_FULLWIDTH = 6,     /* int32, in embedded-preview mode */
    IEX_INFO_FULLHEIGHT = 7,    /* int32, in embedded-preview mode */
    IEX_INFO_FLAGS = 257,       /* int32, IEX_FLAG_ bits */
    IEX_INFO_NAME = 258,        /* zero-terminated display name */
    IEX_INFO_EXTENSIONS = 259,  /* zero-terminated ";"-separated extensions */
    IEX_INFO_READEXIF = 260,    /* int32, non-zero: the program reads the file's EXIF itself */
    IEX_INFO_FORMATCOUNT = 261, /* int32, formats in the library */
    IEX_INFO_VERSION = 262      /* int32, IEX_INTERFACE_VERSION; a null answer counts as 1 */
};

enum { IEX_FLAG_READ = 0x1, IEX_FLAG_WRITE = 0x10, IEX_FLAG_OWNLOCKING = 0x100 };

#define IEX_INTERFACE_VERSION 1
#define IEX_PREVIEW_HEIGHT (-18298)
/* The value buffer of the get-parameter callback: values are cut to fit with their zero. */
#define IEX_PARAM_VALUE_SIZE 256
/* The largest embedded JPEG preview the program takes. */
#define IEX_MAX_PREVIEW_BYTES (64 * 1024 * 1024)

/* The user data handed to every callback. A plug-in that cannot decode or encode sets
 * *abort_flag to 1; the rest is the program's. */
typedef struct IEX_CallbackData {
    int32_t* abort_flag;
    void* program;
} IEX_CallbackData;

typedef void (*IEX_ProgressProc)(int32_t percent, void* user);
typedef int32_t (*IEX_ReadProc)(void* buffer, int32_t count, void* user);
typedef int32_t (*IEX_WriteProc)(const void* buffer, int32_t count, void* user);
typedef void (*IEX_SeekProc)(int32_t position, void* user);
typedef int64_t (*IEX_TellProc)(void* user);
typedef int64_t (*IEX_SizeProc)(void* user);
/* value has IEX_PARAM_VALUE_SIZE bytes. */
typedef void (*IEX_GetParameterProc)(const char* name, char* value, void* user);
typedef void (*IEX_SetParameterProc)(const char* name, const char* value, void* user);

typedef void* (*IEX_InitializeFn)(int32_t format_index);
typedef void (*IEX_FinalizeFn)(void* context);
typedef void* (*IEX_GetInfoFn)(void* context, int32_t code);
typedef void (*IEX_SetInfoFn)(void* context, int32_t code, void* value);
typedef void (*IEX_SetCallBacksFn)(void* context, IEX_ProgressProc progress, IEX_ReadProc read,
                                   IEX_WriteProc write, IEX_SeekProc seek, IEX_TellProc tell,
                                   IEX_SizeProc size, IEX_GetParameterProc get_parameter,
                                   IEX_SetParameterProc set_parameter, void* user);
typedef void (*IEX_ExecuteReadFn)(void* context, int32_t preview); /* -1 parameters only */
typedef void (*IEX_ExecuteWriteFn)(void* context);
typedef void (*IEX_ExecuteTryFn)(void);
typedef void (*IEX_AddParameterFn)(void);

#ifdef __cplusplus
}
#endif

#endif
