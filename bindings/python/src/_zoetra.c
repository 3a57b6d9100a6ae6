/*
 * zoetra._zoetra: the decoder handle for Python, over the public C header.
 *
 * A Decoder owns one ApngHandle. Every call on it takes the Decoder's lock
 * (one call at a time, as the library asks), and releases the GIL while the
 * library works; the stream and log callbacks take the GIL back to call
 * Python, and keep the first exception they meet, which the call then
 * raises. A View lends the library's picture to numpy: it keeps its
 * Decoder, whose handle is released only when the last View is gone, so a
 * view never reads freed memory.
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
  PyObject *error[3];        /* the exception a callback raised, to raise after the call */
  int32_t width, height, pitch, frames, layout, loop_count;
  int channels, sample_bytes; /* of the delivered layout */
} Decoder;

typedef struct {
  PyObject_HEAD
  Decoder *decoder;
  const uint8_t *pixels;
  Py_ssize_t size;
} View;

static PyTypeObject DecoderType;
static PyTypeObject ViewType;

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
 * library's text and, for damage, the frame (None when not known). */
static PyObject *raise_status(int32_t status, Py_ssize_t frame) {
  if (status == ZOETRA_OPEN_OUT_OF_MEMORY) return PyErr_NoMemory();
  const int kind = kind_of(status);
  PyObject *cls = error_classes[kind] != NULL ? error_classes[kind] : PyExc_RuntimeError;
  PyObject *exc;
  if (kind == KIND_DAMAGED) {
    PyObject *where = frame >= 0 ? PyLong_FromSsize_t(frame) : Py_NewRef(Py_None);
    if (where == NULL) return NULL;
    exc = PyObject_CallFunction(cls, "isN", (int)status, apiApngStatusText(status), where);
  } else {
    exc = PyObject_CallFunction(cls, "is", (int)status, apiApngStatusText(status));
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

/* The layout the module's name asks for, set in the options; -1 with
 * ValueError for a name it does not know. */
static int choose_layout(ApngOpenOptions *options, const char *name) {
  (void)options;
  static const char *const names[] = {"RGBA", "BGRA", "RGBa", "BGRa", "RGBA16"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(name, names[i]) == 0) return 0;
  }
  PyErr_Format(PyExc_ValueError, "pixels must be 'RGBA', 'BGRA', 'RGBa', 'BGRa' or 'RGBA16', not '%s'",
               name);
  return -1;
}

/* Samples a pixel and bytes a sample of a delivered layout. */
static void layout_samples(int32_t layout, int *channels, int *sample_bytes) {
  *sample_bytes = 1;
  switch (layout) {
    case ZOETRA_PIXELS_GRAY: *channels = 1; break;
    case ZOETRA_PIXELS_GRAY_ALPHA: *channels = 2; break;
    case ZOETRA_PIXELS_RGB:
    case ZOETRA_PIXELS_BGR: *channels = 3; break;
    default: *channels = 4; break;
  }
}

static int Decoder_init(Decoder *self, PyObject *args, PyObject *kwargs) {
  static char *names[] = {"path",       "data",      "stream",    "pixels", "threads",
                          "max_pixels", "max_frames", "max_bytes", "log",    NULL};
  PyObject *path = Py_None, *data = Py_None, *stream = Py_None, *log = Py_None;
  const char *pixels = "RGBA";
  int threads = 1, max_frames = ZOETRA_DEFAULT_MAX_FRAMES;
  long long max_pixels = ZOETRA_DEFAULT_MAX_PIXELS, max_bytes = ZOETRA_DEFAULT_MAX_BYTES;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOsiLiLO", names, &path, &data, &stream, &pixels,
                                   &threads, &max_pixels, &max_frames, &max_bytes, &log)) {
    return -1;
  }
  if (self->handle != NULL || self->lock == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "a Decoder opens once");
    return -1;
  }

  ApngOpenOptions options;
  int32_t status = apiApngInitOptions(&options, sizeof options);
  if (status != ZOETRA_OK) {
    /* A library older than the header this module was built with. */
    raise_status(status, -1);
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
    if (!PyErr_Occurred()) raise_status(status, 0);
    return -1;
  }
  self->handle = handle;
  self->width = apiApngGetWidth(handle);
  self->height = apiApngGetHeight(handle);
  self->pitch = apiApngGetPitch(handle);
  self->frames = apiApngGetFrames(handle);
  self->layout = apiApngGetPixelFormat(handle);
  self->loop_count = apiApngGetLoopCount(handle);
  layout_samples(self->layout, &self->channels, &self->sample_bytes);
  return 0;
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
  Py_CLEAR(self->error[0]);
  Py_CLEAR(self->error[1]);
  Py_CLEAR(self->error[2]);
  if (self->lock != NULL) PyThread_free_lock(self->lock);
  Py_TYPE(self)->tp_free((PyObject *)self);
}

/* What a delivered frame tells: (index, start us, delay us, x, y, width,
 * height); with a view first when view is not null. */
static PyObject *delivered(Decoder *self, int64_t end, PyObject *view) {
  int32_t index = -1, x = 0, y = 0, w = 0, h = 0;
  int64_t start = 0;
  apiApngGetLastFrame(self->handle, &index, &start);
  apiApngGetChangedRect(self->handle, &x, &y, &w, &h);
  if (view != NULL) {
    return Py_BuildValue("NiLLiiii", view, (int)index, (long long)start, (long long)(end - start), (int)x,
                         (int)y, (int)w, (int)h);
  }
  return Py_BuildValue("iLLiiii", (int)index, (long long)start, (long long)(end - start), (int)x, (int)y,
                       (int)w, (int)h);
}

/* The index of the frame a failed read was decoding: the one after the last
 * delivered, 0 after opening or rewinding; -1 (unknown) right after a seek. */
static Py_ssize_t failed_frame(Decoder *self) {
  int32_t index = -1;
  if (apiApngGetLastFrame(self->handle, &index, NULL) == ZOETRA_OK) return (Py_ssize_t)index + 1;
  return self->sought ? -1 : 0;
}

static PyObject *Decoder_read_into(Decoder *self, PyObject *target) {
  Py_buffer out;
  if (PyObject_GetBuffer(target, &out, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) return NULL;
  const int entered = enter(self, 0);
  if (entered != 0) {
    PyBuffer_Release(&out);
    if (entered > 0) PyErr_SetString(PyExc_RuntimeError, "the animation is busy");
    return NULL;
  }
  const Py_ssize_t bytes = (Py_ssize_t)self->pitch * self->height;
  if (out.len < bytes) {
    leave(self, entered);
    PyBuffer_Release(&out);
    return PyErr_Format(PyExc_ValueError, "a frame needs %zd bytes, the buffer holds %zd", bytes,
                        out.len);
  }
  int32_t size = (int32_t)bytes;
  int64_t end = 0;
  int32_t status;
  Py_BEGIN_ALLOW_THREADS
  status = apiApngReadNextFrame(self->handle, out.buf, &size, &end, 0);
  Py_END_ALLOW_THREADS
  PyBuffer_Release(&out);
  PyObject *result = NULL;
  if (raise_kept_error(self)) {
  } else if (status == ZOETRA_OK) {
    self->sought = 0;
    result = delivered(self, end, NULL);
  } else if (status == ZOETRA_END) {
    result = Py_NewRef(Py_None);
  } else {
    raise_status(status, failed_frame(self));
  }
  leave(self, entered);
  return result;
}

static PyObject *Decoder_read_view(Decoder *self, PyObject *unused) {
  (void)unused;
  const int entered = enter(self, 0);
  if (entered != 0) {
    if (entered > 0) PyErr_SetString(PyExc_RuntimeError, "the animation is busy");
    return NULL;
  }
  const uint8_t *pixels = NULL;
  int64_t end = 0;
  int32_t status;
  Py_BEGIN_ALLOW_THREADS
  status = apiApngReadNextFrameView(self->handle, &pixels, &end, 0);
  Py_END_ALLOW_THREADS
  PyObject *result = NULL;
  if (raise_kept_error(self)) {
  } else if (status == ZOETRA_OK) {
    self->sought = 0;
    View *view = PyObject_New(View, &ViewType);
    if (view != NULL) {
      view->decoder = (Decoder *)Py_NewRef(self);
      view->pixels = pixels;
      view->size = (Py_ssize_t)self->pitch * self->height;
      self->views++;
      result = delivered(self, end, (PyObject *)view);
    }
  } else if (status == ZOETRA_END) {
    result = Py_NewRef(Py_None);
  } else {
    raise_status(status, failed_frame(self));
  }
  leave(self, entered);
  return result;
}

static PyObject *Decoder_seek(Decoder *self, PyObject *arg) {
  const long long time = PyLong_AsLongLong(arg);
  if (time == -1 && PyErr_Occurred()) return NULL;
  const int entered = enter(self, 0);
  if (entered != 0) {
    if (entered > 0) PyErr_SetString(PyExc_RuntimeError, "the animation is busy");
    return NULL;
  }
  int32_t status;
  Py_BEGIN_ALLOW_THREADS
  status = apiApngSeekTime(self->handle, (int64_t)time, NULL, NULL);
  Py_END_ALLOW_THREADS
  /* A refused seek leaves the handle where it was. */
  if (status == ZOETRA_OK || status == ZOETRA_SEEK_TIME_DECODE_ERROR) self->sought = 1;
  PyObject *result = NULL;
  if (raise_kept_error(self)) {
  } else if (status == ZOETRA_OK) {
    result = Py_NewRef(Py_None);
  } else {
    raise_status(status, -1);
  }
  leave(self, entered);
  return result;
}

static PyObject *Decoder_rewind(Decoder *self, PyObject *unused) {
  (void)unused;
  const int entered = enter(self, 0);
  if (entered != 0) {
    if (entered > 0) PyErr_SetString(PyExc_RuntimeError, "the animation is busy");
    return NULL;
  }
  int32_t status;
  Py_BEGIN_ALLOW_THREADS
  status = apiApngSeekFrame(self->handle);
  Py_END_ALLOW_THREADS
  if (status == ZOETRA_OK) self->sought = 0;
  PyObject *result = NULL;
  if (raise_kept_error(self)) {
  } else if (status == ZOETRA_OK) {
    result = Py_NewRef(Py_None);
  } else {
    raise_status(status, -1);
  }
  leave(self, entered);
  return result;
}

static PyObject *Decoder_close(Decoder *self, PyObject *unused) {
  (void)unused;
  if (self->closed) Py_RETURN_NONE;
  const int entered = enter(self, 0);
  if (entered != 0) return NULL;
  self->closed = 1;
  if (self->views == 0) release_handle(self);
  Py_CLEAR(self->stream);
  Py_CLEAR(self->log);
  leave(self, entered);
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
    {"read_into", (PyCFunction)Decoder_read_into, METH_O,
     "read_into(buffer) -> (index, start, delay, x, y, width, height) or None at the end"},
    {"read_view", (PyCFunction)Decoder_read_view, METH_NOARGS,
     "read_view() -> (view, index, start, delay, x, y, width, height) or None at the end"},
    {"seek", (PyCFunction)Decoder_seek, METH_O, "seek(microseconds) on the file's own timeline"},
    {"rewind", (PyCFunction)Decoder_rewind, METH_NOARGS, "rewind() to the first frame"},
    {"close", (PyCFunction)Decoder_close, METH_NOARGS, "close(); the handle goes with the last view"},
    {"delays", (PyCFunction)Decoder_delays, METH_NOARGS, "delays() -> the known delays, microseconds"},
    {NULL, NULL, 0, NULL}};

static PyMemberDef Decoder_members[] = {
    {"width", T_INT, offsetof(Decoder, width), READONLY, "canvas width, pixels"},
    {"height", T_INT, offsetof(Decoder, height), READONLY, "canvas height, pixels"},
    {"pitch", T_INT, offsetof(Decoder, pitch), READONLY, "bytes a row"},
    {"frames", T_INT, offsetof(Decoder, frames), READONLY, "animation frames"},
    {"layout", T_INT, offsetof(Decoder, layout), READONLY, "the delivered ZOETRA_PIXELS_ layout"},
    {"loop_count", T_INT, offsetof(Decoder, loop_count), READONLY, "plays, 0 for ever"},
    {"channels", T_INT, offsetof(Decoder, channels), READONLY, "samples a delivered pixel"},
    {"sample_bytes", T_INT, offsetof(Decoder, sample_bytes), READONLY, "bytes a delivered sample"},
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

/* Module functions. */

static PyObject *set_errors(PyObject *module, PyObject *args) {
  (void)module;
  PyObject *classes[KIND_COUNT];
  if (!PyArg_ParseTuple(args, "OOOOOOO", &classes[0], &classes[1], &classes[2], &classes[3],
                        &classes[4], &classes[5], &classes[6])) {
    return NULL;
  }
  for (int i = 0; i < KIND_COUNT; ++i) {
    Py_INCREF(classes[i]);
    Py_XSETREF(error_classes[i], classes[i]);
  }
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
    {"set_errors", set_errors, METH_VARARGS,
     "set_errors(Error, NotPNGError, StillPNGError, FormatError, LimitError, DamagedError, ReadError)"},
    {"status_text", status_text, METH_O, "status_text(status) -> the library's text"},
    {"probe", probe, METH_O, "probe(data) -> PROBE_ANIMATED, PROBE_STILL, PROBE_NOT_PNG or PROBE_UNDECIDED"},
    {"library_version", library_version, METH_NOARGS, "the loaded library's version"},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "zoetra._zoetra", NULL, -1, module_methods,
                                        NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__zoetra(void) {
  if (PyType_Ready(&DecoderType) < 0 || PyType_Ready(&ViewType) < 0) return NULL;
  PyObject *m = PyModule_Create(&module_def);
  if (m == NULL) return NULL;
  if (PyModule_AddObjectRef(m, "Decoder", (PyObject *)&DecoderType) < 0 ||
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
