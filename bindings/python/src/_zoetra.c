/*
 * zoetra._zoetra: the decoder handle for Python, over the public C header.
 *
 * A Decoder owns one ApngHandle. Every call on it takes the Decoder's lock
 * (one call at a time, as the library asks), and releases the GIL while the
 * library works; the stream and log callbacks take the GIL back to call
 * Python, and keep the first exception they meet, which the call then
 * raises. Each read delivers a Frame: its own numpy array, or a View of
 * the library's picture, which ends with the next move of the Decoder. A
 * View keeps its Decoder, whose handle is released only when the last View
 * is gone, so an array made from one never reads freed memory.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <structmember.h>
#include <string.h>
#include <zoetra.h>

typedef struct {
  PyObject_HEAD
  ApngHandle *handle;      /* null once released */
  PyThread_type_lock lock; /* held for every call on the handle */
  unsigned long owner;     /* the thread holding the lock, 0 when none */
  int closed;              /* close() was called: no call may follow */
  int sought;              /* a seek, and no frame delivered since */
  Py_ssize_t views;        /* View objects alive: the handle stays until they go */
  Py_buffer data;          /* memory input, held for the handle's life */
  int holds_data;
  PyObject *stream;          /* file object input */
  long long stream_start;    /* its position at open: the file starts there */
  PyObject *log;             /* log(kind, text) or null */
  PyObject *filename;        /* a path input, as os.fspath gives it, for messages */
  PyObject *error[3];        /* the exception a callback raised, to raise after the call */
  int32_t width, height, pitch, frames, loop_count;
  int sample_bytes;           /* of the delivered layout: 2 for RGBA16, else 1 */
  int32_t bit_depth;          /* the file's own */
  int copy;                   /* frames get arrays of their own, else views */
  unsigned long long moves;   /* reads, seeks, rewinds, closes: a view lasts one */
  PyObject *pixels;           /* the layout's name */
  PyObject *shape;            /* (height, width, channels) */
  PyObject *dtype;            /* numpy's uint8 or uint16 */
} Decoder;

typedef struct {
  PyObject_HEAD
  Decoder *decoder;
  const uint8_t *pixels;
  Py_ssize_t size;
} View;

typedef struct {
  PyObject_HEAD
  int32_t index, x, y, width, height;
  long long start, delay; /* microseconds */
  PyObject *array;        /* the copy, or once made the array over the view */
  PyObject *view;         /* the View of a lent picture; null for a copy */
  unsigned long long move; /* the Decoder's moves when it was delivered */
  PyObject *pixels;
  PyObject *changed; /* the Rect, once asked for */
} Frame;

static PyTypeObject DecoderType;
static PyTypeObject ViewType;
static PyTypeObject FrameType;

/* What zoetra gives at import: the classes frames and rectangles are made
 * of; numpy's functions, taken at import of this module. */
static PyObject *frame_class, *rect_class;
static PyObject *numpy_empty, *numpy_ndarray, *numpy_uint8, *numpy_uint16;

/* The exception classes of zoetra._errors, set by zoetra at import. */
enum { KIND_ERROR, KIND_NOT_PNG, KIND_STILL_PNG, KIND_FORMAT, KIND_LIMIT, KIND_DAMAGED, KIND_READ, KIND_COUNT };
static PyObject *error_classes[KIND_COUNT];

static int kind_of(int32_t status) {
  switch (status) {
    case ZOETRA_OPEN_NOT_PNG: return KIND_NOT_PNG;
    case ZOETRA_OPEN_STILL_PNG: return KIND_STILL_PNG;
    case ZOETRA_OPEN_HEADER_CHECKSUM:
    case ZOETRA_OPEN_BAD_CHUNK_LENGTH:
    case ZOETRA_OPEN_HEADER_INVALID:
    case ZOETRA_OPEN_ACTL_REPEATED:
    case ZOETRA_OPEN_ACTL_AFTER_IMAGE:
    case ZOETRA_OPEN_BAD_FRAME_COUNT:
    case ZOETRA_OPEN_BAD_PLAY_COUNT:
    case ZOETRA_OPEN_FRAME_COUNT_MISMATCH:
    case ZOETRA_OPEN_CHUNK_BEFORE_HEADER:
    case ZOETRA_OPEN_BAD_SEQUENCE:
    case ZOETRA_OPEN_FRAME_WITHOUT_DATA:
    case ZOETRA_OPEN_DATA_WITHOUT_FRAME:
    case ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS:
    case ZOETRA_OPEN_BAD_DISPOSE_OP:
    case ZOETRA_OPEN_BAD_BLEND_OP:
    case ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS: return KIND_FORMAT;
    case ZOETRA_OPEN_PICTURE_TOO_LARGE:
    case ZOETRA_OPEN_OVER_PIXEL_LIMIT:
    case ZOETRA_OPEN_OVER_FRAME_LIMIT:
    case ZOETRA_OPEN_OVER_BYTE_LIMIT:
    case ZOETRA_OPEN_STREAM_OVER_LIMIT: return KIND_LIMIT;
    case ZOETRA_OPEN_TRUNCATED:
    case ZOETRA_OPEN_DEFAULT_IMAGE_DAMAGED:
    case ZOETRA_READ_DECODE_ERROR:
    case ZOETRA_VIEW_DECODE_ERROR:
    case ZOETRA_SEEK_TIME_DECODE_ERROR: return KIND_DAMAGED;
    case ZOETRA_OPEN_FILE_MISSING:
    case ZOETRA_OPEN_FILE_UNREADABLE:
    case ZOETRA_OPEN_READ_FAILED:
    case ZOETRA_OPEN_SEEK_FAILED:
    case ZOETRA_SEEK_NOT_SEEKABLE:
    case ZOETRA_SEEK_TIME_NOT_SEEKABLE: return KIND_READ;
    default: return KIND_ERROR;
  }
}

/* Raises the exception for a status: the kind's class with the status, the
 * library's text, for damage the frame (None when not known), and the
 * file's name (None for other inputs). */
static PyObject *raise_status(int32_t status, Py_ssize_t frame, PyObject *filename) {
  if (status == ZOETRA_OPEN_OUT_OF_MEMORY) return PyErr_NoMemory();
  const int kind = kind_of(status);
  PyObject *cls = error_classes[kind] != NULL ? error_classes[kind] : PyExc_RuntimeError;
  PyObject *name = filename != NULL ? filename : Py_None;
  PyObject *exc;
  if (kind == KIND_DAMAGED) {
    PyObject *where = frame >= 0 ? PyLong_FromSsize_t(frame) : Py_NewRef(Py_None);
    if (where == NULL) return NULL;
    exc = PyObject_CallFunction(cls, "isNO", (int)status, apiApngStatusText(status), where, name);
  } else {
    exc = PyObject_CallFunction(cls, "isO", (int)status, apiApngStatusText(status), name);
  }
  if (exc == NULL) return NULL;
  PyErr_SetObject((PyObject *)Py_TYPE(exc), exc);
  Py_DECREF(exc);
  return NULL;
}

/* Callbacks: the GIL is taken back for Python and the first exception kept. */

static void keep_error(Decoder *self) {
  if (self->error[0] == NULL) {
    PyErr_Fetch(&self->error[0], &self->error[1], &self->error[2]);
  } else {
    PyErr_Clear();
  }
}

/* After a call: the exception a callback raised, if any (then 1). */
static int raise_kept_error(Decoder *self) {
  if (self->error[0] == NULL) return 0;
  PyErr_Restore(self->error[0], self->error[1], self->error[2]);
  self->error[0] = self->error[1] = self->error[2] = NULL;
  return 1;
}

static int32_t ZOETRA_CALL stream_read(void *context, uint8_t *dest, int32_t bytes) {
  Decoder *self = context;
  int32_t got = -1;
  PyGILState_STATE gil = PyGILState_Ensure();
  if (self->error[0] == NULL) {
    PyObject *chunk = PyObject_CallMethod(self->stream, "read", "i", (int)bytes);
    if (chunk != NULL) {
      Py_buffer b;
      if (PyObject_GetBuffer(chunk, &b, PyBUF_SIMPLE) == 0) {
        if (b.len <= bytes) {
          memcpy(dest, b.buf, (size_t)b.len);
          got = (int32_t)b.len;
        } else {
          PyErr_Format(PyExc_ValueError, "the file object's read(%d) returned %zd bytes", (int)bytes,
                       b.len);
        }
        PyBuffer_Release(&b);
      }
      Py_DECREF(chunk);
    }
    if (got < 0) keep_error(self);
  }
  PyGILState_Release(gil);
  return got;
}

static int32_t ZOETRA_CALL stream_seek(void *context, int64_t offset) {
  Decoder *self = context;
  int32_t result = -1;
  PyGILState_STATE gil = PyGILState_Ensure();
  if (self->error[0] == NULL) {
    PyObject *r = PyObject_CallMethod(self->stream, "seek", "L", self->stream_start + (long long)offset);
    if (r != NULL) {
      result = 0;
      Py_DECREF(r);
    } else {
      keep_error(self);
    }
  }
  PyGILState_Release(gil);
  return result;
}

static void ZOETRA_CALL log_line(void *context, int32_t kind, const char *text) {
  Decoder *self = context;
  PyGILState_STATE gil = PyGILState_Ensure();
  if (self->error[0] == NULL) {
    const char *name = kind == ZOETRA_TRACE_FRAME     ? "frame"
                       : kind == ZOETRA_TRACE_SKIPPED ? "skipped"
                       : kind == ZOETRA_TRACE_PNG_WARNING ? "warning"
                                                      : "error";
    PyObject *line = PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), "replace");
    PyObject *r = line != NULL ? PyObject_CallFunction(self->log, "sO", name, line) : NULL;
    Py_XDECREF(line);
    if (r != NULL) {
      Py_DECREF(r);
    } else {
      keep_error(self);
    }
  }
  PyGILState_Release(gil);
}

/* One call at a time on a handle, as the library asks; from one of the
 * handle's own callbacks, only queries (query != 0). */
static int enter(Decoder *self, int query) {
  if (self->closed) {
    PyErr_SetString(PyExc_ValueError, "the animation is closed");
    return -1;
  }
  if (!PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) {
    if (self->owner == PyThread_get_thread_ident()) {
      if (query) return 1; /* the running call holds the lock: leave it to that call */
      PyErr_SetString(PyExc_RuntimeError,
                      "the animation cannot change inside one of its own callbacks (read, seek, log)");
      return -1;
    }
    Py_BEGIN_ALLOW_THREADS
    PyThread_acquire_lock(self->lock, WAIT_LOCK);
    Py_END_ALLOW_THREADS
    if (self->closed) {
      PyThread_release_lock(self->lock);
      PyErr_SetString(PyExc_ValueError, "the animation is closed");
      return -1;
    }
  }
  self->owner = PyThread_get_thread_ident();
  return 0;
}

/* entered: what enter() returned (1: nothing to release). */
static void leave(Decoder *self, int entered) {
  if (entered != 0) return;
  self->owner = 0;
  PyThread_release_lock(self->lock);
}

static void release_handle(Decoder *self) {
  if (self->handle != NULL) {
    ApngHandle *h = self->handle;
    self->handle = NULL;
    /* Closing joins the worker threads. */
    Py_BEGIN_ALLOW_THREADS
    apiApngClose(h);
    Py_END_ALLOW_THREADS
  }
  if (self->holds_data) {
    self->holds_data = 0;
    PyBuffer_Release(&self->data);
  }
}

/* The layouts the module names, as Pillow names its modes (a lower-case a
 * for premultiplied alpha), and the library's for each. */
static const struct {
  const char *name;
  int32_t pixels;
} layouts[] = {{"RGBA", ZOETRA_PIXELS_RGBA},
               {"BGRA", ZOETRA_PIXELS_BGRA},
               {"RGBa", ZOETRA_PIXELS_RGBA_PREMULTIPLIED},
               {"BGRa", ZOETRA_PIXELS_BGRA_PREMULTIPLIED},
               {"RGBA16", ZOETRA_PIXELS_RGBA16}};

/* Sets the layout a name asks for in the options; -1 with ValueError for
 * a name it does not know. */
static int choose_layout(ApngOpenOptions *options, const char *name) {
  for (size_t i = 0; i < sizeof layouts / sizeof layouts[0]; ++i) {
    if (strcmp(name, layouts[i].name) == 0) {
      options->pixels = layouts[i].pixels;
      return 0;
    }
  }
  PyErr_Format(PyExc_ValueError, "pixels must be 'RGBA', 'BGRA', 'RGBa', 'BGRa' or 'RGBA16', not '%s'",
               name);
  return -1;
}

static int Decoder_init(Decoder *self, PyObject *args, PyObject *kwargs) {
  static char *names[] = {"path",      "data",       "stream",    "pixels", "threads", "max_pixels",
                          "max_frames", "max_bytes", "log",       "copy",   NULL};
  PyObject *path = Py_None, *data = Py_None, *stream = Py_None, *log = Py_None;
  PyObject *pixels_name = NULL;
  int threads = 1, max_frames = ZOETRA_DEFAULT_MAX_FRAMES, copy = 1;
  long long max_pixels = ZOETRA_DEFAULT_MAX_PIXELS, max_bytes = ZOETRA_DEFAULT_MAX_BYTES;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOUiLiLOp", names, &path, &data, &stream,
                                   &pixels_name, &threads, &max_pixels, &max_frames, &max_bytes, &log,
                                   &copy)) {
    return -1;
  }
  if (pixels_name == NULL) pixels_name = PyUnicode_InternFromString("RGBA");
  else Py_INCREF(pixels_name);
  if (pixels_name == NULL) return -1;
  Py_XSETREF(self->pixels, pixels_name);
  const char *pixels = PyUnicode_AsUTF8(pixels_name);
  if (pixels == NULL) return -1;
  self->copy = copy;
  if (self->handle != NULL || self->lock == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "a Decoder opens once");
    return -1;
  }
  if (frame_class == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "zoetra._zoetra is used through zoetra: import zoetra first");
    return -1;
  }

  ApngOpenOptions options;
  int32_t status = apiApngInitOptions(&options, sizeof options);
  if (status != ZOETRA_OK) {
    /* A library older than the header this module was built with. */
    raise_status(status, -1, NULL);
    return -1;
  }
  if (choose_layout(&options, pixels) != 0) return -1;
  options.threads = threads;
  options.maxPixels = max_pixels;
  options.maxFrames = max_frames;
  options.maxBytes = max_bytes;

  PyObject *path_bytes = NULL;
  if (path != Py_None) {
    if (!PyUnicode_FSConverter(path, &path_bytes)) return -1;
    options.path = PyBytes_AS_STRING(path_bytes);
    Py_XSETREF(self->filename, PyOS_FSPath(path));
    if (self->filename == NULL) {
      Py_DECREF(path_bytes);
      return -1;
    }
  } else if (data != Py_None) {
    if (PyObject_GetBuffer(data, &self->data, PyBUF_SIMPLE) != 0) return -1;
    self->holds_data = 1;
    /* A pointer for an empty input too: the library then says why it is refused. */
    options.data = self->data.len > 0 ? self->data.buf : "";
    options.dataSize = (size_t)self->data.len;
  } else if (stream != Py_None) {
    Py_INCREF(stream);
    Py_XSETREF(self->stream, stream);
    options.read = stream_read;
    options.streamContext = self;
    PyObject *seekable = PyObject_CallMethod(stream, "seekable", NULL);
    if (seekable == NULL) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
      PyErr_Clear();
    } else {
      const int can_seek = PyObject_IsTrue(seekable);
      Py_DECREF(seekable);
      if (can_seek < 0) return -1;
      if (can_seek) {
        PyObject *at = PyObject_CallMethod(stream, "tell", NULL);
        if (at == NULL) return -1;
        self->stream_start = PyLong_AsLongLong(at);
        Py_DECREF(at);
        if (self->stream_start == -1 && PyErr_Occurred()) return -1;
        options.seek = stream_seek;
      }
    }
  } else {
    PyErr_SetString(PyExc_TypeError, "a Decoder needs a path, data or a stream");
    return -1;
  }
  if (log != Py_None) {
    Py_INCREF(log);
    Py_XSETREF(self->log, log);
    options.trace = log_line;
    options.traceContext = self;
  }

  ApngHandle *handle = NULL;
  self->owner = PyThread_get_thread_ident();
  PyThread_acquire_lock(self->lock, WAIT_LOCK);
  Py_BEGIN_ALLOW_THREADS
  status = apiApngOpen(&options, &handle);
  Py_END_ALLOW_THREADS
  self->owner = 0;
  PyThread_release_lock(self->lock);
  Py_XDECREF(path_bytes);

  if (raise_kept_error(self) || status != ZOETRA_OK) {
    if (handle != NULL) apiApngClose(handle);
    if (!PyErr_Occurred()) raise_status(status, 0, self->filename);
    return -1;
  }
  self->handle = handle;
  self->width = apiApngGetWidth(handle);
  self->height = apiApngGetHeight(handle);
  self->pitch = apiApngGetPitch(handle);
  self->frames = apiApngGetFrames(handle);
  self->loop_count = apiApngGetLoopCount(handle);
  ApngFileFormat format;
  apiApngGetFileFormat(handle, &format);
  self->bit_depth = format.bitDepth;
  /* Every layout has four samples a pixel. */
  self->sample_bytes = apiApngGetPixelFormat(handle) == ZOETRA_PIXELS_RGBA16 ? 2 : 1;
  self->dtype = Py_NewRef(self->sample_bytes == 2 ? numpy_uint16 : numpy_uint8);
  self->shape = Py_BuildValue("(iii)", (int)self->height, (int)self->width, 4);
  return self->shape != NULL ? 0 : -1;
}

static PyObject *Decoder_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  (void)args;
  (void)kwargs;
  Decoder *self = (Decoder *)type->tp_alloc(type, 0);
  if (self == NULL) return NULL;
  self->lock = PyThread_allocate_lock();
  if (self->lock == NULL) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return (PyObject *)self;
}

static int Decoder_traverse(Decoder *self, visitproc visit, void *arg) {
  Py_VISIT(self->stream);
  Py_VISIT(self->log);
  return 0;
}

static int Decoder_clear(Decoder *self) {
  Py_CLEAR(self->stream);
  Py_CLEAR(self->log);
  return 0;
}

static void Decoder_dealloc(Decoder *self) {
  PyObject_GC_UnTrack(self);
  release_handle(self);
  Decoder_clear(self);
  Py_CLEAR(self->pixels);
  Py_CLEAR(self->shape);
  Py_CLEAR(self->dtype);
  Py_CLEAR(self->filename);
  Py_CLEAR(self->error[0]);
  Py_CLEAR(self->error[1]);
  Py_CLEAR(self->error[2]);
  if (self->lock != NULL) PyThread_free_lock(self->lock);
  Py_TYPE(self)->tp_free((PyObject *)self);
}

/* The index of the frame a failed read was decoding: the one after the last
 * delivered, 0 after opening or rewinding; -1 (unknown) right after a seek. */
static Py_ssize_t failed_frame(Decoder *self) {
  int32_t index = -1;
  if (apiApngGetLastFrame(self->handle, &index, NULL) == ZOETRA_OK) return (Py_ssize_t)index + 1;
  return self->sought ? -1 : 0;
}

/* Takes the handle for a call that moves it: -1 with the exception set. */
static int enter_move(Decoder *self) {
  const int entered = enter(self, 0);
  if (entered > 0) PyErr_SetString(PyExc_RuntimeError, "the animation is busy");
  if (entered != 0) return -1;
  self->moves++;
  return 0;
}

/* Reads the next frame: into `out` (pitch x height bytes), or as a view at
 * *pixels when out is null. The status; *end the time stamp. GIL held. */
static int32_t read_next(Decoder *self, uint8_t *out, const uint8_t **pixels, int64_t *end) {
  int32_t status;
  int32_t size = self->pitch * self->height;
  Py_BEGIN_ALLOW_THREADS
  status = out != NULL ? apiApngReadNextFrame(self->handle, out, &size, end, 0)
                       : apiApngReadNextFrameView(self->handle, pixels, end, 0);
  Py_END_ALLOW_THREADS
  if (status == ZOETRA_OK) self->sought = 0;
  return status;
}

/* The Frame of the frame just delivered, its picture `array` (a copy) or
 * `view`; steals neither reference. */
static PyObject *make_frame(Decoder *self, int64_t end, PyObject *array, PyObject *view) {
  Frame *frame = (Frame *)((PyTypeObject *)frame_class)->tp_alloc((PyTypeObject *)frame_class, 0);
  if (frame == NULL) return NULL;
  int64_t start = 0;
  apiApngGetLastFrame(self->handle, &frame->index, &start);
  apiApngGetChangedRect(self->handle, &frame->x, &frame->y, &frame->width, &frame->height);
  frame->start = (long long)start;
  frame->delay = (long long)(end - start);
  frame->array = Py_XNewRef(array);
  frame->view = Py_XNewRef(view);
  frame->move = self->moves;
  frame->pixels = Py_NewRef(self->pixels);
  return (PyObject *)frame;
}

/* next_frame(): the next Frame; StopIteration after the last. */
static PyObject *Decoder_next_frame(Decoder *self, PyObject *unused) {
  (void)unused;
  PyObject *array = NULL;
  Py_buffer out;
  if (self->copy) {
    PyObject *args[] = {self->shape, self->dtype};
    array = PyObject_Vectorcall(numpy_empty, args, 2, NULL);
    if (array == NULL) return NULL;
    if (PyObject_GetBuffer(array, &out, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
      Py_DECREF(array);
      return NULL;
    }
  }
  if (enter_move(self) != 0) {
    if (array != NULL) {
      PyBuffer_Release(&out);
      Py_DECREF(array);
    }
    return NULL;
  }
  const uint8_t *pixels = NULL;
  int64_t end = 0;
  const int32_t status = read_next(self, array != NULL ? out.buf : NULL, &pixels, &end);
  if (array != NULL) PyBuffer_Release(&out);
  PyObject *result = NULL;
  if (raise_kept_error(self)) {
  } else if (status == ZOETRA_OK && array != NULL) {
    result = make_frame(self, end, array, NULL);
  } else if (status == ZOETRA_OK) {
    View *view = PyObject_New(View, &ViewType);
    if (view != NULL) {
      view->decoder = (Decoder *)Py_NewRef(self);
      view->pixels = pixels;
      view->size = (Py_ssize_t)self->pitch * self->height;
      self->views++;
      result = make_frame(self, end, NULL, (PyObject *)view);
      Py_DECREF(view);
    }
  } else if (status == ZOETRA_END) {
    PyErr_SetNone(PyExc_StopIteration);
  } else {
    raise_status(status, failed_frame(self), self->filename);
  }
  Py_XDECREF(array);
  leave(self, 0);
  return result;
}

/* Iterating a Decoder: its frames, the end without an exception set. */
static PyObject *Decoder_iternext(Decoder *self) {
  PyObject *frame = Decoder_next_frame(self, NULL);
  if (frame == NULL && PyErr_ExceptionMatches(PyExc_StopIteration)) PyErr_Clear();
  return frame;
}

/* read_into(buffer): the next frame into a writable buffer of pitch x
 * height bytes; its delay (microseconds), or None after the last. */
static PyObject *Decoder_read_into(Decoder *self, PyObject *target) {
  Py_buffer out;
  if (PyObject_GetBuffer(target, &out, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) return NULL;
  const Py_ssize_t bytes = (Py_ssize_t)self->pitch * self->height;
  if (out.len < bytes) {
    PyBuffer_Release(&out);
    return PyErr_Format(PyExc_ValueError, "a frame needs %zd bytes, the buffer holds %zd", bytes,
                        out.len);
  }
  if (enter_move(self) != 0) {
    PyBuffer_Release(&out);
    return NULL;
  }
  int64_t end = 0;
  const int32_t status = read_next(self, out.buf, NULL, &end);
  PyBuffer_Release(&out);
  PyObject *result = NULL;
  if (raise_kept_error(self)) {
  } else if (status == ZOETRA_OK) {
    int64_t start = 0;
    apiApngGetLastFrame(self->handle, NULL, &start);
    result = PyLong_FromLongLong((long long)(end - start));
  } else if (status == ZOETRA_END) {
    result = Py_NewRef(Py_None);
  } else {
    raise_status(status, failed_frame(self), self->filename);
  }
  leave(self, 0);
  return result;
}

/* The end of a seek or rewind: None, or the exception a callback raised or
 * the status's. Leaves the handle. */
static PyObject *positioned(Decoder *self, int32_t status) {
  PyObject *result = NULL;
  if (!raise_kept_error(self)) {
    if (status == ZOETRA_OK) {
      result = Py_NewRef(Py_None);
    } else {
      raise_status(status, -1, self->filename);
    }
  }
  leave(self, 0);
  return result;
}

static PyObject *Decoder_seek(Decoder *self, PyObject *arg) {
  const long long time = PyLong_AsLongLong(arg);
  if (time == -1 && PyErr_Occurred()) return NULL;
  if (enter_move(self) != 0) return NULL;
  int32_t status;
  Py_BEGIN_ALLOW_THREADS
  status = apiApngSeekTime(self->handle, (int64_t)time, NULL, NULL);
  Py_END_ALLOW_THREADS
  /* A refused seek leaves the handle where it was. */
  if (status == ZOETRA_OK || status == ZOETRA_SEEK_TIME_DECODE_ERROR) self->sought = 1;
  return positioned(self, status);
}

static PyObject *Decoder_rewind(Decoder *self, PyObject *unused) {
  (void)unused;
  if (enter_move(self) != 0) return NULL;
  int32_t status;
  Py_BEGIN_ALLOW_THREADS
  status = apiApngSeekFrame(self->handle);
  Py_END_ALLOW_THREADS
  if (status == ZOETRA_OK) self->sought = 0;
  return positioned(self, status);
}

static PyObject *Decoder_close(Decoder *self, PyObject *unused) {
  (void)unused;
  if (self->closed) Py_RETURN_NONE;
  const int entered = enter(self, 0);
  if (entered > 0) {
    PyErr_SetString(PyExc_RuntimeError, "the animation cannot close inside one of its own callbacks");
  }
  if (entered != 0) return NULL;
  self->moves++;
  self->closed = 1;
  if (self->views == 0) release_handle(self);
  Py_CLEAR(self->stream);
  Py_CLEAR(self->log);
  leave(self, 0);
  Py_RETURN_NONE;
}

/* Every delay known, in microseconds: a file cut short, or a stream read
 * forwards only, knows those of the frames whose control chunk was read. */
static PyObject *Decoder_delays(Decoder *self, PyObject *unused) {
  (void)unused;
  const int entered = enter(self, 1);
  if (entered < 0) return NULL;
  PyObject *list = PyList_New(0);
  for (int32_t i = 0; list != NULL && i < self->frames; ++i) {
    const int64_t delay = apiApngGetFrameDelay(self->handle, i);
    if (delay < 0) break;
    PyObject *item = PyLong_FromLongLong((long long)delay);
    if (item == NULL || PyList_Append(list, item) != 0) Py_CLEAR(list);
    Py_XDECREF(item);
  }
  leave(self, entered);
  return list;
}

static PyObject *Decoder_duration(Decoder *self, void *unused) {
  (void)unused;
  const int entered = enter(self, 1);
  if (entered < 0) return NULL;
  const int64_t duration = apiApngGetDuration(self->handle);
  leave(self, entered);
  return PyLong_FromLongLong((long long)duration);
}

static PyObject *Decoder_closed(Decoder *self, void *unused) {
  (void)unused;
  return PyBool_FromLong(self->closed);
}

static PyMethodDef Decoder_methods[] = {
    {"next_frame", (PyCFunction)Decoder_next_frame, METH_NOARGS,
     "next_frame() -> the next Frame; StopIteration after the last"},
    {"read_into", (PyCFunction)Decoder_read_into, METH_O,
     "read_into(buffer) -> the frame's delay in microseconds, or None after the last"},
    {"seek", (PyCFunction)Decoder_seek, METH_O, "seek(microseconds) on the file's own timeline"},
    {"rewind", (PyCFunction)Decoder_rewind, METH_NOARGS, "rewind() to the first frame"},
    {"close", (PyCFunction)Decoder_close, METH_NOARGS, "close(); the handle goes with the last view"},
    {"delays", (PyCFunction)Decoder_delays, METH_NOARGS, "delays() -> the known delays, microseconds"},
    {NULL, NULL, 0, NULL}};

static PyMemberDef Decoder_members[] = {
    {"width", T_INT, offsetof(Decoder, width), READONLY, "canvas width, pixels"},
    {"height", T_INT, offsetof(Decoder, height), READONLY, "canvas height, pixels"},
    {"frames", T_INT, offsetof(Decoder, frames), READONLY, "animation frames"},
    {"loop_count", T_INT, offsetof(Decoder, loop_count), READONLY, "plays, 0 for ever"},
    {"bit_depth", T_INT, offsetof(Decoder, bit_depth), READONLY, "the file's own bit depth"},
    {"pixels", T_OBJECT, offsetof(Decoder, pixels), READONLY, "the layout's name"},
    {"shape", T_OBJECT, offsetof(Decoder, shape), READONLY, "a frame's array shape"},
    {"dtype", T_OBJECT, offsetof(Decoder, dtype), READONLY, "a frame's array type"},
    {NULL, 0, 0, 0, NULL}};

static PyGetSetDef Decoder_getset[] = {
    {"duration", (getter)Decoder_duration, NULL, "the sum of the known delays, microseconds", NULL},
    {"closed", (getter)Decoder_closed, NULL, "whether close() was called", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyTypeObject DecoderType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "zoetra._zoetra.Decoder",
    .tp_basicsize = sizeof(Decoder),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "One open animation: the library's handle.",
    .tp_new = Decoder_new,
    .tp_init = (initproc)Decoder_init,
    .tp_dealloc = (destructor)Decoder_dealloc,
    .tp_traverse = (traverseproc)Decoder_traverse,
    .tp_clear = (inquiry)Decoder_clear,
    .tp_iter = PyObject_SelfIter,
    .tp_iternext = (iternextfunc)Decoder_iternext,
    .tp_methods = Decoder_methods,
    .tp_members = Decoder_members,
    .tp_getset = Decoder_getset,
};

/* View: the library's picture, read-only, as a buffer. */

static int View_getbuffer(View *self, Py_buffer *view, int flags) {
  return PyBuffer_FillInfo(view, (PyObject *)self, (void *)self->pixels, self->size, 1, flags);
}

static void View_dealloc(View *self) {
  Decoder *decoder = self->decoder;
  if (--decoder->views == 0 && decoder->closed) release_handle(decoder);
  Py_DECREF(decoder);
  PyObject_Free(self);
}

static PyBufferProcs View_buffer = {(getbufferproc)View_getbuffer, NULL};

static PyTypeObject ViewType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "zoetra._zoetra.View",
    .tp_basicsize = sizeof(View),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "The library's picture of one frame, read-only.",
    .tp_dealloc = (destructor)View_dealloc,
    .tp_as_buffer = &View_buffer,
};

/* Frame: one delivered frame; zoetra.Frame adds Pillow's image. */

/* Frame(array, index, start_us, delay_us, x, y, width, height, pixels): a
 * frame of its own array, as one travels pickled. */
static PyObject *Frame_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  PyObject *array, *pixels;
  Frame given = {0};
  if (rect_class == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "zoetra._zoetra is used through zoetra: import zoetra first");
    return NULL;
  }
  if (kwargs != NULL && PyDict_GET_SIZE(kwargs) > 0) {
    PyErr_SetString(PyExc_TypeError, "Frame takes no keyword arguments");
    return NULL;
  }
  if (!PyArg_ParseTuple(args, "OiLLiiiiU", &array, &given.index, &given.start, &given.delay, &given.x,
                        &given.y, &given.width, &given.height, &pixels)) {
    return NULL;
  }
  Frame *frame = (Frame *)type->tp_alloc(type, 0);
  if (frame == NULL) return NULL;
  frame->index = given.index;
  frame->start = given.start;
  frame->delay = given.delay;
  frame->x = given.x;
  frame->y = given.y;
  frame->width = given.width;
  frame->height = given.height;
  frame->array = Py_NewRef(array);
  frame->pixels = Py_NewRef(pixels);
  return (PyObject *)frame;
}

static void Frame_dealloc(Frame *self) {
  Py_CLEAR(self->array);
  Py_CLEAR(self->view);
  Py_CLEAR(self->pixels);
  Py_CLEAR(self->changed);
  Py_TYPE(self)->tp_free((PyObject *)self);
}

static PyObject *Frame_array(Frame *self, void *unused) {
  (void)unused;
  if (self->view != NULL) {
    if (((View *)self->view)->decoder->moves != self->move) {
      return PyErr_Format(PyExc_ValueError,
                          "frame %d was a view of the animation's picture, which a later frame, seek, "
                          "rewind or close replaced: copy its array before that, or open with copy=True",
                          (int)self->index);
    }
    if (self->array == NULL) {
      Decoder *decoder = ((View *)self->view)->decoder;
      PyObject *args[] = {decoder->shape, decoder->dtype, self->view};
      self->array = PyObject_Vectorcall(numpy_ndarray, args, 3, NULL);
      if (self->array == NULL) return NULL;
    }
  }
  return Py_NewRef(self->array);
}

static PyObject *Frame_start(Frame *self, void *unused) {
  (void)unused;
  return PyFloat_FromDouble((double)self->start / 1000);
}

static PyObject *Frame_delay(Frame *self, void *unused) {
  (void)unused;
  return PyFloat_FromDouble((double)self->delay / 1000);
}

static PyObject *Frame_changed(Frame *self, void *unused) {
  (void)unused;
  if (self->changed == NULL) {
    self->changed = PyObject_CallFunction(rect_class, "iiii", (int)self->x, (int)self->y,
                                          (int)self->width, (int)self->height);
  }
  return Py_XNewRef(self->changed);
}

/* Pickled, a frame is its own copy: a view's animation stays behind. */
static PyObject *Frame_reduce(Frame *self, PyObject *unused) {
  (void)unused;
  PyObject *array = Frame_array(self, NULL);
  if (array != NULL && self->view != NULL) Py_SETREF(array, PyObject_CallMethod(array, "copy", NULL));
  if (array == NULL) return NULL;
  return Py_BuildValue("O(NiLLiiiiO)", (PyObject *)Py_TYPE(self), array, (int)self->index, self->start,
                       self->delay, (int)self->x, (int)self->y, (int)self->width, (int)self->height,
                       self->pixels);
}

static PyMemberDef Frame_members[] = {
    {"index", T_INT, offsetof(Frame, index), READONLY, "the frame's index, from 0"},
    {"pixels", T_OBJECT, offsetof(Frame, pixels), READONLY, "the layout of its array"},
    {NULL, 0, 0, 0, NULL}};

static PyGetSetDef Frame_getset[] = {
    {"array", (getter)Frame_array, NULL,
     "the picture, (height, width, channels): the frame's own copy, or a read-only view of the "
     "library's picture that ends with the animation's next move",
     NULL},
    {"start", (getter)Frame_start, NULL, "where the frame begins on the file's timeline, ms", NULL},
    {"delay", (getter)Frame_delay, NULL, "how long it shows, ms", NULL},
    {"changed", (getter)Frame_changed, NULL,
     "the Rect outside of which the picture equals the one delivered before it", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyMethodDef Frame_methods[] = {{"__reduce__", (PyCFunction)Frame_reduce, METH_NOARGS, NULL},
                                      {NULL, NULL, 0, NULL}};

static PyTypeObject FrameType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "zoetra._zoetra.Frame",
    .tp_basicsize = sizeof(Frame),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "One delivered frame.",
    .tp_new = Frame_new,
    .tp_dealloc = (destructor)Frame_dealloc,
    .tp_members = Frame_members,
    .tp_getset = Frame_getset,
    .tp_methods = Frame_methods,
};

/* Module functions. */

/* set_classes(frame, rect, errors): the Frame subclass reads deliver, the
 * Rect class, and the exception classes by kind. */
static PyObject *set_classes(PyObject *module, PyObject *args) {
  (void)module;
  PyObject *frame, *rect, *errors;
  if (!PyArg_ParseTuple(args, "O!OO!", &PyType_Type, &frame, &rect, &PyTuple_Type, &errors)) return NULL;
  if (!PyType_IsSubtype((PyTypeObject *)frame, &FrameType) ||
      ((PyTypeObject *)frame)->tp_basicsize != FrameType.tp_basicsize || PyTuple_GET_SIZE(errors) != KIND_COUNT) {
    PyErr_SetString(PyExc_TypeError, "set_classes(Frame subclass without slots, Rect, 7 exception classes)");
    return NULL;
  }
  Py_XSETREF(frame_class, Py_NewRef(frame));
  Py_XSETREF(rect_class, Py_NewRef(rect));
  for (int i = 0; i < KIND_COUNT; ++i) Py_XSETREF(error_classes[i], Py_NewRef(PyTuple_GET_ITEM(errors, i)));
  Py_RETURN_NONE;
}

static PyObject *status_text(PyObject *module, PyObject *arg) {
  (void)module;
  const long status = PyLong_AsLong(arg);
  if (status == -1 && PyErr_Occurred()) return NULL;
  return PyUnicode_FromString(apiApngStatusText((int32_t)status));
}

static PyObject *probe(PyObject *module, PyObject *arg) {
  (void)module;
  Py_buffer b;
  if (PyObject_GetBuffer(arg, &b, PyBUF_SIMPLE) != 0) return NULL;
  const int32_t result = apiApngProbe(b.len > 0 ? b.buf : "", (size_t)b.len);
  PyBuffer_Release(&b);
  return PyLong_FromLong(result);
}

static PyObject *library_version(PyObject *module, PyObject *unused) {
  (void)module;
  (void)unused;
  const int32_t v = apiApngGetVersion();
  return PyUnicode_FromFormat("%d.%d.%d", (int)(v / 10000), (int)(v / 100 % 100), (int)(v % 100));
}

static PyMethodDef module_methods[] = {
    {"set_classes", set_classes, METH_VARARGS,
     "set_classes(Frame, Rect, (Error, NotPNGError, StillPNGError, FormatError, LimitError, DamagedError, "
     "ReadError))"},
    {"status_text", status_text, METH_O, "status_text(status) -> the library's text"},
    {"probe", probe, METH_O, "probe(data) -> PROBE_ANIMATED, PROBE_STILL, PROBE_NOT_PNG or PROBE_UNDECIDED"},
    {"library_version", library_version, METH_NOARGS, "the loaded library's version"},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "zoetra._zoetra", NULL, -1, module_methods,
                                        NULL, NULL, NULL, NULL};

static int take_numpy(void) {
  PyObject *numpy = PyImport_ImportModule("numpy");
  if (numpy == NULL) return -1;
  numpy_empty = PyObject_GetAttrString(numpy, "empty");
  numpy_ndarray = PyObject_GetAttrString(numpy, "ndarray");
  PyObject *dtype = PyObject_GetAttrString(numpy, "dtype");
  if (dtype != NULL) {
    numpy_uint8 = PyObject_CallFunction(dtype, "s", "uint8");
    numpy_uint16 = PyObject_CallFunction(dtype, "s", "uint16");
    Py_DECREF(dtype);
  }
  Py_DECREF(numpy);
  return numpy_empty && numpy_ndarray && numpy_uint8 && numpy_uint16 ? 0 : -1;
}

PyMODINIT_FUNC PyInit__zoetra(void) {
  if (PyType_Ready(&DecoderType) < 0 || PyType_Ready(&ViewType) < 0 || PyType_Ready(&FrameType) < 0 ||
      take_numpy() < 0) {
    return NULL;
  }
  PyObject *m = PyModule_Create(&module_def);
  if (m == NULL) return NULL;
  if (PyModule_AddObjectRef(m, "Decoder", (PyObject *)&DecoderType) < 0 ||
      PyModule_AddObjectRef(m, "Frame", (PyObject *)&FrameType) < 0 ||
      PyModule_AddIntConstant(m, "DEFAULT_MAX_PIXELS", ZOETRA_DEFAULT_MAX_PIXELS) < 0 ||
      PyModule_AddIntConstant(m, "DEFAULT_MAX_FRAMES", ZOETRA_DEFAULT_MAX_FRAMES) < 0 ||
      PyModule_AddIntConstant(m, "DEFAULT_MAX_BYTES", ZOETRA_DEFAULT_MAX_BYTES) < 0 ||
      PyModule_AddIntConstant(m, "PROBE_UNDECIDED", ZOETRA_PROBE_UNDECIDED) < 0 ||
      PyModule_AddIntConstant(m, "PROBE_ANIMATED", ZOETRA_PROBE_ANIMATED) < 0 ||
      PyModule_AddIntConstant(m, "PROBE_STILL", ZOETRA_PROBE_STILL) < 0 ||
      PyModule_AddIntConstant(m, "PROBE_NOT_PNG", ZOETRA_PROBE_NOT_PNG) < 0) {
    Py_DECREF(m);
    return NULL;
  }
  return m;
}
