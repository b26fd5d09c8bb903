// The fuzz input as a read stream straight from memory. It seeks like a stream on a file: to any
// position from 0 on, past the end included, where reads then find the end of the file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <sys/types.h>

namespace fuzzinput {

namespace detail {

struct memfile {
    const uint8_t* data;
    size_t size;
    off64_t pos;
};

inline ssize_t memread(void* cookie, char* buf, size_t len) {
    memfile& m = *static_cast<memfile*>(cookie);
    if (m.pos >= static_cast<off64_t>(m.size))
        return 0;
    size_t left = m.size - static_cast<size_t>(m.pos);
    size_t n = len < left ? len : left;
    std::memcpy(buf, m.data + m.pos, n);
    m.pos += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
}

inline int memseek(void* cookie, off64_t* offset, int whence) {
    memfile& m = *static_cast<memfile*>(cookie);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        errno = EINVAL;
        return -1;
    }
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.pos : static_cast<off64_t>(m.size);
    // A file position is never negative; anything from 0 up is a place a file can be sought to.
    if (*offset < -base) {
        errno = EINVAL;
        return -1;
    }
    if (*offset > std::numeric_limits<off64_t>::max() - base) {
        errno = EOVERFLOW;
        return -1;
    }
    m.pos = base + *offset;
    *offset = m.pos;
    return 0;
}

inline int memclose(void* cookie) {
    delete static_cast<memfile*>(cookie);
    return 0;
}

}  // namespace detail

// Reads data[0..size) until fclose; the bytes must outlive the stream. Writes fail.
inline FILE* openmemory(const uint8_t* data, size_t size) {
    auto* m = new (std::nothrow) detail::memfile{data, size, 0};
    if (!m)
        return nullptr;
    cookie_io_functions_t io = {detail::memread, nullptr, detail::memseek, detail::memclose};
    FILE* f = fopencookie(m, "rb", io);
    if (!f)
        delete m;
    return f;
}

}  // namespace fuzzinput
