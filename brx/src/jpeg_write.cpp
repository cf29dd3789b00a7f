// JPEG encoding over libjpeg into memory; the file is written from memory so that a failed
// encode never leaves a half-written file behind.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off: jpeglib.h needs the stdio declarations first
#include <jpeglib.h>
// clang-format on

#include "brx/error.h"
#include "brx/jpeg.h"
#include "image_codecs.h"

namespace brx {

namespace {

// pub must stay first, because ErrorExit casts cinfo->err back to the whole struct.
struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void QuietMessage(j_common_ptr) {}

// Keeps the encoder's state outside the frame that calls setjmp. It is zeroed with memset, so its
// members must stay plain data.
struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    const Snap* snap;
    int quality;
    unsigned flags;
    unsigned char* out;
    unsigned long outSize;
    bool created;
};

// Returns false when libjpeg jumped back here. The frame must hold no object with a destructor, so
// cleaning up is left to write_jpeg_memory.
bool RunEncode(EncodeState* st) {
    jpeg_compress_struct* cinfo = &st->cinfo;
    if (setjmp(st->err.jump))
        return false;
    jpeg_create_compress(cinfo);
    st->created = true;
    // With out null, libjpeg allocates the buffer and grows it as needed; out and outSize describe
    // the finished file only after jpeg_finish_compress.
    jpeg_mem_dest(cinfo, &st->out, &st->outSize);
    const Snap& snap = *st->snap;
    cinfo->image_width = static_cast<JDIMENSION>(snap.width());
    cinfo->image_height = static_cast<JDIMENSION>(snap.height());
    cinfo->input_components = snap.channels();
    cinfo->in_color_space = snap.channels() == 1          ? JCS_GRAYSCALE
                            : (st->flags & kSnapBGR) != 0 ? JCS_EXT_BGR
                                                          : JCS_EXT_RGB;
    // Comes after in_color_space, from which it picks the file's colour space, and before quality
    // and progression, which it would reset.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, st->quality, TRUE);
    if (st->flags & kJpegProgressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    const bool bottomUp = (st->flags & kSnapBottomUp) != 0;
    while (cinfo->next_scanline < cinfo->image_height) {
        // A bottom-up picture is read from its last row: with 5 rows, scanline 0 comes from row 4.
        const int r = static_cast<int>(cinfo->next_scanline);
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(snap.row(bottomUp ? snap.height() - 1 - r : r));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

// Checks the picture, runs the encoder over plain C state, and copies the result into a string.
// Only 1 and 3 channels pass, as RunEncode chooses between grey and three-byte colour alone.
std::string write_jpeg_memory(const Snap& snap, int quality, unsigned flags) {
    if (snap.channels() != 1 && snap.channels() != 3)
        ThrowError(
            cstring().Format("Can't write a %d-channel image as JPEG", snap.channels()).view());
    if (snap.empty())
        ThrowError("Can't write an empty image as JPEG");
    if (snap.width() > JPEG_MAX_DIMENSION || snap.height() > JPEG_MAX_DIMENSION)
        ThrowError("Image too large for JPEG");
    EncodeState st;
    std::memset(&st, 0, sizeof st);
    st.cinfo.err = jpeg_std_error(&st.err.pub);
    st.err.pub.error_exit = ErrorExit;
    st.err.pub.output_message = QuietMessage;
    st.snap = &snap;
    // Values out of range are pulled in, not refused: 0 becomes 1 and 150 becomes 100.
    st.quality = std::clamp(quality, 1, 100);
    st.flags = flags;
    const bool ok = RunEncode(&st);
    std::string bytes;
    if (ok)
        bytes.assign(reinterpret_cast<const char*>(st.out), st.outSize);
    if (st.created)
        jpeg_destroy_compress(&st.cinfo);
    std::free(st.out);
    // Thrown only after the cleanup above, which no destructor would do; the message is still
    // readable because st holds it.
    if (!ok)
        ThrowError(cstring("JPEG encoding failed: ")
                       .Add(st.err.message, std::strlen(st.err.message))
                       .view());
    return bytes;
}

// The encode runs to its end before WriteWholeFile is called, so an exception from it leaves path
// untouched.
void write_jpeg_snap(const char* path, const Snap& snap, int quality, unsigned flags) {
    detail::WriteWholeFile(path, write_jpeg_memory(snap, quality, flags));
}

}  // namespace brx
