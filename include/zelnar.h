/*
 * zelnar.h - the host's interface to the Zelnar MPEG-1/MPEG-2 video decoder library.
 *
 * The library is 32-bit x86 (i686 Linux shared library, i686 Windows DLL). A host opens a stream
 * with one of the exported functions and drives it through the entry points of the StreamObject
 * that the open returns. All entries use the C calling convention, in which the caller removes
 * the arguments; every entry takes the StreamObject itself as its first argument.
 */
#ifndef ZELNAR_H
#define ZELNAR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ZELNAR_CALL __cdecl
#if defined(ZELNAR_BUILDING_LIBRARY)
#define ZELNAR_API __declspec(dllexport)
#else
#define ZELNAR_API
#endif
#else
#define ZELNAR_CALL
#define ZELNAR_API __attribute__((visibility("default")))
#endif

/* ---- The stream object ------------------------------------------------------------------- */

typedef struct StreamObject StreamObject;

typedef int32_t(ZELNAR_CALL *StreamPushEntry)(StreamObject *stream, const void *data, int32_t length);
typedef int32_t(ZELNAR_CALL *StreamCommandEntry)(StreamObject *stream, int32_t value, int32_t id, void *argument,
                                                 int32_t argument_size);
typedef void(ZELNAR_CALL *StreamNoOpEntry)(StreamObject *stream, ...);
typedef void(ZELNAR_CALL *StreamFreeEntry)(StreamObject *stream);

/* 60 bytes, zero-filled at creation. The host calls the entries; it never writes the record. */
struct StreamObject {
  uint32_t reserved0[3];       /*  0 */
  StreamPushEntry push;        /* 12: returns the number of the host's bytes taken */
  uint32_t reserved16;         /* 16 */
  StreamCommandEntry command;  /* 20 */
  uint32_t reserved24;         /* 24 */
  StreamNoOpEntry no_op;       /* 28 */
  StreamFreeEntry free_stream; /* 32 */
  uint32_t reserved36[4];      /* 36 */
  void *self;                  /* 52: the sub-picture form keeps the record's own address here */
  void *state;                 /* 56: the stream's state (video: its front end) */
};

/* ---- Exported functions ------------------------------------------------------------------ */

/* Open flags of open_Zelnar_Video_stream_ex; every other bit is ignored. */
#define OPEN_SINGLE_THREAD 0x10 /* slice decoding and frame conversion on the host's thread */
#define OPEN_I_ONLY 0x20        /* only I pictures are output */

ZELNAR_API int32_t ZELNAR_CALL Zelnar_decoder_version(void);
ZELNAR_API StreamObject *ZELNAR_CALL open_Zelnar_Video_stream(void);
ZELNAR_API StreamObject *ZELNAR_CALL open_Zelnar_Video_stream_ex(int32_t a, int32_t flags, int32_t b);
/* open_Zelnar_Subpic_stream: see "Sub-picture streams" below. */

/* ---- Commands ---------------------------------------------------------------------------- */

#define CMD_RESET 0x10000
#define CMD_START 0x10001
#define CMD_SET_OPTIONS 0x10002
#define CMD_GET_STATUS 0x10003
#define CMD_GET_SEQUENCE_INFO 0x10004
#define CMD_GET_GOP_INFO 0x10005
#define CMD_GET_PICTURE_INFO 0x10006
#define CMD_GET_FRAME 0x10007
/* Caller tags. CMD_PUT_TAG (argument: up to 32 bytes) queues a tag at the stream position that the
 * next push starts at: put it just before pushing the bytes it belongs to. A picture takes the tags
 * put before its picture start code: when the decoder sets the picture up, every queued tag put at
 * or before the offset of its start code is consumed and the picture keeps the newest of them (a
 * shorter newest tag lies over the first bytes of a longer older one); tags put after the start code
 * wait for the next picture, however far the host has pushed. A picture with no such tag has none,
 * except the second field of a frame, which keeps its first field's tag. A sequence_end_code
 * consumes the tags before it. Up to 30 tags wait in the queue; a 31st put while none has been
 * consumed replaces them all. CMD_GET_TAG returns a pointer to the output picture's tag bytes (null
 * when it has none), valid while that picture is the output picture. Reset and flush keep the
 * queued tags. */
#define CMD_PUT_TAG 0x10008
#define CMD_GET_TAG 0x10009
#define CMD_FLUSH 0x1000C
#define CMD_GET_PICTURE_INFO_ALT 0x1000F /* the same as CMD_GET_PICTURE_INFO */
#define CMD_TAKE_STATUS 0x10010
#define CMD_GET_USER_DATA 0x101B2
#define CMD_PROBE_MODE 0x101B3
#define CMD_GET_SEQUENCE_EXT_INFO 0x101B4
#define CMD_SOFT_FLUSH 0x10202

/* Option word (value of CMD_SET_OPTIONS). */
#define OPTION_HALF_WIDTH 0x3 /* either bit */
#define OPTION_DISPLAY_ORDER 0x10
#define OPTION_B_AFTER_BROKEN_LINK 0x20
#define OPTION_DEINTERLACE 0xF00 /* any bit */
#define OVERLAY_TIME_CODE 0x2000
#define OVERLAY_PICTURE_TYPE 0x4000
#define OVERLAY_MARKER_BIT 0x8000
#define OVERLAY_DROP_FRAME 0x10000
#define OPTION_OVERLAY_FIXED_SCALE 0x20000 /* scale in bits 18-20 */
#define OPTION_POSTFILTER 0x200000
#define OPTION_REFERENCE_IDCT 0x800000

/* Skip modes (value of CMD_START). */
#define SKIP_NONE 0
#define SKIP_B 1
#define SKIP_NON_I 2 /* 2 or 3 */

/* Value bits of CMD_GET_FRAME. */
/* Low nibble 1: the quick output path (unless half-width decoding is on). It serves every processor
 * with MMX. With a feature word that has no MMX (a "CPUFeatures" override without mmx: decoding
 * itself needs MMX) it writes nothing into the frame, except that an "EXTP" frame still calls the
 * host's routine, which gets the feature word. */
#define FRAME_QUICK 0x1
#define FRAME_ODD_FROM_TOP 0x10
#define FRAME_EVEN_FROM_BOTTOM 0x20

/* Bits of the video status word (CMD_GET_STATUS, CMD_TAKE_STATUS). They accumulate until the word
 * is cleared; no other bit is ever set. */
#define STATUS_PICTURE 0x1 /* a picture reached the output */
#define STATUS_SEQUENCE_HEADER 0x100
#define STATUS_GOP_HEADER 0x400
#define STATUS_PICTURE_HEADER 0x800
#define STATUS_USER_DATA 0x1000 /* user data after a sequence, GOP or picture header */
#define STATUS_SEQUENCE_EXTENSION 0x20000
#define STATUS_PICTURE_OUT 0x100000   /* always with STATUS_PICTURE */
#define STATUS_PICTURE_SHOWN 0x600000 /* two bits, always together: the picture was decoded */
#define STATUS_PICTURE_MARK 0x1000000 /* a decoded picture is damaged */

/* ---- Frame descriptors ------------------------------------------------------------------- */

#define ZELNAR_FOURCC(a, b, c, d)                                                            \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
   ((uint32_t)(uint8_t)(d) << 24))

/* The host's destination frame: exactly 64 bytes.
 * The frame converter (CMD_GET_FRAME without FRAME_QUICK) picks its level from the processor and
 * the frame: the SSE2 level when every plane it writes starts on a 16-byte boundary and every
 * pitch is a multiple of 32, the MMX-extension level with 8-byte boundaries and multiples of 16,
 * the MMX level with 8-byte boundaries and multiples of 8, the plain level otherwise. The pitches
 * counted are, for YV12, I420 and YV16, the three pitches in bytes; for the packed and RGB formats
 * the pitch in pixels, which must be whole pixels: so the SSE2 level takes a 4-byte format's pitch
 * in multiples of 128 bytes, BGR3's in multiples of 96, a 2-byte format's in multiples of 64. The
 * decoder's own pictures always qualify. Every level writes the same bytes; the faster ones need
 * such frames (a 720-pixel I420 frame with tight pitches, chroma pitch 360, gets the MMX level). */
typedef struct OutputFrame {
  int32_t width;        /*  0 */
  int32_t height;       /*  4 */
  uint32_t fourcc;      /*  8: first character in the lowest byte */
  uint32_t unused12;    /* 12 */
  uint8_t *plane[3];    /* 16, 20, 24 */
  uint32_t unused28;    /* 28 */
  int32_t pitch[3];     /* 32, 36, 40 */
  uint32_t unused44[2]; /* 44 */
  void *extp_cell;      /* 52: "EXTP": a cell holding the address of the host's callback */
  uint32_t unused56[2]; /* 56 */
} OutputFrame;

/* The extended get-frame argument: exactly 69 bytes, packed. */
#pragma pack(push, 1)
typedef struct OutputFrameEx {
  uint8_t ignored;   /*  0 */
  OutputFrame frame; /*  1 */
  void *user_data;   /* 65: a UserDataInfo to fill, or null */
} OutputFrameEx;
#pragma pack(pop)

/* ---- Sub-picture streams ----------------------------------------------------------------- */

/* The host's function resolver: returns the address of the named function, or null. The open asks
 * it for "malloc" and "free" and takes every block of the stream from them. */
typedef void *(ZELNAR_CALL *SubpicResolver)(const char *name);
typedef void *(ZELNAR_CALL *SubpicAllocate)(size_t size);
typedef void(ZELNAR_CALL *SubpicRelease)(void *block);

/* Opens a DVD sub-picture stream. resolver may be null (the library's own allocator is used then);
 * pal is non-zero for 25 Hz (625-line) material, zero for 29.97 Hz (525-line) material. Null on
 * failure. The stream is one block of SUBPIC_STREAM_SIZE bytes plus a render buffer of
 * SUBPIC_RENDER_BYTES_PAL or SUBPIC_RENDER_BYTES_NTSC bytes; nothing is allocated after the open. */
ZELNAR_API StreamObject *ZELNAR_CALL open_Zelnar_Subpic_stream(SubpicResolver resolver, int32_t pal);

/* Commands that only sub-picture streams serve (they share CMD_RESET, CMD_START, CMD_SET_OPTIONS,
 * CMD_GET_STATUS, CMD_GET_FRAME, CMD_TAKE_STATUS and CMD_SOFT_FLUSH with video streams). Times are
 * signed 64-bit counts of a 27 MHz clock, -1 when unset; their argument is exactly 8 bytes. */
/* CMD_BLEND_FRAME reads the frame's FOURCC, planes and pitches; when its width and height are both
 * above 0 the sub-picture is clipped to them, otherwise the whole area is blended at its own frame
 * coordinates and the planes must hold it. */
#define CMD_BLEND_FRAME 0x10020         /* OutputFrame, 64 bytes: blend the visible unit onto it */
#define CMD_GET_LAST_END_TIME 0x10021   /* time out: the largest end time of the received units */
#define CMD_GET_PALETTE 0x10022         /* 16 SubpicPaletteEntry, 64 bytes, out */
#define CMD_SET_PALETTE 0x10023         /* 16 SubpicPaletteEntry, 64 bytes, in */
#define CMD_SET_UNIT_START_TIME 0x10024 /* time in: start of the unit being received (or next) */
#define CMD_SET_CURRENT_TIME 0x10025    /* time in: the presentation time to show */

/* The only bit of the sub-picture status word: a push completed a unit. */
#define SUBPIC_STATUS_UNIT 0x1

#define SUBPIC_STREAM_SIZE 656312
/* The render buffer, and the most bytes that CMD_GET_FRAME writes into the host's buffer: an area
 * of more bytes keeps only the lines that fit (720 x 576 and 720 x 480). */
#define SUBPIC_RENDER_BYTES_PAL 414720
#define SUBPIC_RENDER_BYTES_NTSC 345600

/* One entry of the palette (ITU-R BT.601 studio-range samples). */
typedef struct SubpicPaletteEntry {
  uint8_t unused; /* kept with the entry, read by nothing */
  uint8_t y;
  uint8_t cb;
  uint8_t cr;
} SubpicPaletteEntry;

/* The argument of a sub-picture CMD_GET_FRAME: exactly 40 bytes. The host gives the buffer; the
 * stream writes one byte per pixel (palette index in the low nibble, contrast 0-15 in the high
 * nibble), line after line with no gap, and fills in where the area lies on the display. */
typedef struct SubpicRect {
  int32_t width;      /*  0 out: x2 - x1 + 1 */
  int32_t height;     /*  4 out: y2 - y1 + 1 */
  uint8_t *buffer;    /*  8 in: must not be null */
  int32_t pitch;      /* 12 out: equal to the width */
  int32_t x;          /* 16 out: left column */
  int32_t y;          /* 20 out: top line */
  uint32_t unused[4]; /* 24: neither read nor written */
} SubpicRect;

/* ---- Quick output path: the "EXTP" host callback ------------------------------------------- */

/* The decoded picture as the quick path sees it: row r of a plane starts at its pointer plus
 * r times its pitch (pitches are signed byte distances). The records are only read. */
typedef struct SourcePlanes {
  const uint8_t *y;  /* 0 */
  const uint8_t *cb; /* 4 */
  const uint8_t *cr; /* 8 */
} SourcePlanes;

typedef struct SourcePitches {
  int32_t luma; /* 0 */
  int32_t cb;   /* 4 */
  int32_t cr;   /* 8: the same as the Cb pitch */
} SourcePitches;

/* How the quick path scales the picture (the mode argument of the EXTP callback). */
typedef enum QuickMode {
  QUICK_HALF = 0,        /* half width and height from the top field */
  QUICK_HALF_FIELDS = 1, /* half size keeping both fields (interlaced pictures) */
  QUICK_FULL_INTERP = 2  /* full size rebuilt from the top field (deinterlacing on) */
} QuickMode;

/* Called for an OutputFrame whose FOURCC is "EXTP": the frame's word at offset 52 points to a cell
 * that holds the callback's address. It receives the host's own frame record, the picture's
 * planes and pitches unconverted, the chroma format (1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4), the mode
 * and the stream's processor feature word (CPU_* bits). It runs on the thread that sent the
 * get-frame command; its result reaches nobody. A null cell, or a null address in the cell, calls
 * nothing. */
typedef int32_t(ZELNAR_CALL *ExtpCallback)(OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                                           int32_t chroma_format, int32_t mode, uint32_t features);

/* ---- Information records (handed out by pointer; fields are 32-bit, little-endian) -------- */

/* CMD_GET_SEQUENCE_INFO: the current sequence header. */
typedef struct SequenceInfo {
  int32_t horizontal_size; /* with the sequence extension's size extension as bits 12 and 13 */
  int32_t vertical_size;
  int32_t aspect_ratio_information;
  int32_t frame_rate_code;
  int32_t bit_rate_value;
  int32_t vbv_buffer_size_value;
  int32_t constrained_parameters_flag;
} SequenceInfo;

/* CMD_GET_SEQUENCE_EXT_INFO: the current sequence extension. */
typedef struct SequenceExtInfo {
  int32_t profile_and_level_indication;
  int32_t progressive_sequence;
  int32_t chroma_format; /* 1 4:2:0, 2 4:2:2, 3 4:4:4 */
  int32_t horizontal_size_extension;
  int32_t vertical_size_extension;
  int32_t bit_rate_extension;
  int32_t vbv_buffer_size_extension;
  int32_t low_delay;
  int32_t frame_rate_extension_n;
  int32_t frame_rate_extension_d;
} SequenceExtInfo;

/* CMD_GET_GOP_INFO: the last GOP header. */
typedef struct GopInfo {
  int32_t drop_frame_flag;
  int32_t time_code_hours;
  int32_t time_code_minutes;
  int32_t time_code_seconds;
  int32_t time_code_pictures;
  int32_t closed_gop;
  int32_t broken_link;
} GopInfo;

/* CMD_GET_PICTURE_INFO: the output picture's own header values. */
typedef struct PictureInfo {
  int32_t temporal_reference;
  int32_t picture_coding_type; /* 1 I, 2 P, 3 B */
  int32_t previous_picture_coding_type;
  int32_t vbv_delay;
  int32_t full_pel_forward_vector;
  int32_t forward_f_code_minus_1;
  int32_t full_pel_backward_vector;
  int32_t backward_f_code_minus_1;
  int32_t f_code_minus_1[2][2]; /* [s][t] as f_code[s][t] - 1 */
  int32_t intra_dc_precision;
  int32_t picture_structure;
  int32_t top_field_first;
  int32_t frame_pred_frame_dct;
  int32_t concealment_motion_vectors;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
  int32_t repeat_first_field;
  int32_t chroma_420_type;
  int32_t progressive_frame;
  int32_t composite_display_flag;
  int32_t v_axis;
  int32_t field_sequence;
  int32_t sub_carrier;
  int32_t burst_amplitude;
  int32_t sub_carrier_phase;
  int32_t reserved[7];
  int32_t load_intra_quantiser_matrix;
  int32_t load_non_intra_quantiser_matrix;
  int32_t load_chroma_intra_quantiser_matrix;
  int32_t load_chroma_non_intra_quantiser_matrix;
} PictureInfo;

/* One chunk of user data: the bytes after a user_data_start_code up to the next start code. */
typedef struct UserDataItem {
  int32_t length;
  const uint8_t *bytes; /* inside the decoder's store */
} UserDataItem;

/* CMD_GET_USER_DATA and the 69-byte CMD_GET_FRAME fill this record. */
typedef struct UserDataInfo {
  int32_t count;      /* 0 when there is no user data */
  int32_t start_code; /* 0x1B3, 0x1B8 or 0x100: the header the user data followed; 0 when none */
  UserDataItem **items;
} UserDataInfo;

/* ---- Processor feature word ("CPUFeatures" override, EXTP callback argument) -------------- */

#define CPU_DETECTED 0x1
#define CPU_LEAF1 0x2
#define CPU_EXT_LEAVES 0x4
#define CPU_TSC 0x10
#define CPU_MMX 0x20
#define CPU_CMOV 0x40
#define CPU_3DNOW 0x80
#define CPU_3DNOW_EXT 0x100
#define CPU_MMX_EXT 0x200
#define CPU_SSE 0x400
#define CPU_K6_MTRR 0x800
#define CPU_P6_MTRR 0x1000
#define CPU_SSE2 0x2000
#define CPU_HT 0x4000
#define CPU_SSE3 0x8000

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define ZELNAR_STATIC_ASSERT static_assert
#else
#define ZELNAR_STATIC_ASSERT _Static_assert
#endif
ZELNAR_STATIC_ASSERT(sizeof(void *) == 4, "the records of this interface are 32-bit");
ZELNAR_STATIC_ASSERT(sizeof(StreamObject) == 60, "StreamObject is 60 bytes");
ZELNAR_STATIC_ASSERT(offsetof(StreamObject, push) == 12, "push entry at 12");
ZELNAR_STATIC_ASSERT(offsetof(StreamObject, command) == 20, "command entry at 20");
ZELNAR_STATIC_ASSERT(offsetof(StreamObject, no_op) == 28, "no-op entry at 28");
ZELNAR_STATIC_ASSERT(offsetof(StreamObject, free_stream) == 32, "free entry at 32");
ZELNAR_STATIC_ASSERT(offsetof(StreamObject, self) == 52, "own address at 52");
ZELNAR_STATIC_ASSERT(offsetof(StreamObject, state) == 56, "state at 56");
ZELNAR_STATIC_ASSERT((STATUS_PICTURE | STATUS_SEQUENCE_HEADER | STATUS_GOP_HEADER | STATUS_PICTURE_HEADER |
                      STATUS_USER_DATA | STATUS_SEQUENCE_EXTENSION | STATUS_PICTURE_OUT | STATUS_PICTURE_SHOWN |
                      STATUS_PICTURE_MARK) == 0x1721D01,
                     "the status bits");
ZELNAR_STATIC_ASSERT(sizeof(OutputFrame) == 64, "OutputFrame is 64 bytes");
ZELNAR_STATIC_ASSERT(offsetof(OutputFrame, fourcc) == 8, "FOURCC at 8");
ZELNAR_STATIC_ASSERT(offsetof(OutputFrame, plane) == 16, "planes at 16");
ZELNAR_STATIC_ASSERT(offsetof(OutputFrame, pitch) == 32, "pitches at 32");
ZELNAR_STATIC_ASSERT(offsetof(OutputFrame, extp_cell) == 52, "EXTP cell at 52");
ZELNAR_STATIC_ASSERT(sizeof(OutputFrameEx) == 69, "OutputFrameEx is 69 bytes");
ZELNAR_STATIC_ASSERT(sizeof(SequenceInfo) == 28, "SequenceInfo is 28 bytes");
ZELNAR_STATIC_ASSERT(sizeof(SequenceExtInfo) == 40, "SequenceExtInfo is 40 bytes");
ZELNAR_STATIC_ASSERT(sizeof(GopInfo) == 28, "GopInfo is 28 bytes");
ZELNAR_STATIC_ASSERT(sizeof(PictureInfo) == 160, "PictureInfo is 160 bytes");
ZELNAR_STATIC_ASSERT(offsetof(PictureInfo, f_code_minus_1) == 32, "f_code words at 32");
ZELNAR_STATIC_ASSERT(offsetof(PictureInfo, sub_carrier_phase) == 112, "sub_carrier_phase at 112");
ZELNAR_STATIC_ASSERT(offsetof(PictureInfo, reserved) == 116, "reserved words at 116");
ZELNAR_STATIC_ASSERT(offsetof(PictureInfo, load_intra_quantiser_matrix) == 144, "matrix flags at 144");
ZELNAR_STATIC_ASSERT(sizeof(UserDataItem) == 8, "UserDataItem is 8 bytes");
ZELNAR_STATIC_ASSERT(sizeof(UserDataInfo) == 12, "UserDataInfo is 12 bytes");
ZELNAR_STATIC_ASSERT(offsetof(OutputFrameEx, frame) == 1, "frame at 1");
ZELNAR_STATIC_ASSERT(offsetof(OutputFrameEx, user_data) == 65, "user data at 65");
ZELNAR_STATIC_ASSERT(sizeof(SourcePlanes) == 12, "SourcePlanes is 12 bytes");
ZELNAR_STATIC_ASSERT(sizeof(SourcePitches) == 12, "SourcePitches is 12 bytes");

ZELNAR_STATIC_ASSERT(sizeof(SubpicPaletteEntry) * 16 == 64, "the palette argument is 64 bytes");
ZELNAR_STATIC_ASSERT(sizeof(SubpicRect) == 40, "SubpicRect is 40 bytes");
ZELNAR_STATIC_ASSERT(offsetof(SubpicRect, buffer) == 8 && offsetof(SubpicRect, y) == 20, "SubpicRect fields");

#endif /* ZELNAR_H */
