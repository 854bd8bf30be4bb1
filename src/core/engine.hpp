// The conversion rules, written once and shared by every entry point: the
// fixed-limit export, the explicit-length UTF-16 and UTF-8 functions, the
// stream, CompactSpaceRuns and the reader.
//
// The engine does not know the text encoding.  Front ends classify the
// source and hand the engine whole characters as byte spans:
//   reading()  a Hanja piece, with the bytes of its reading;
//   text()     characters of a non-Hanja run that are not spaces;
//   space()    one space character (U+0020 or U+3000) of such a run;
//   finish()   the end of the source.
// The engine forms the pieces, applies the separator rule and compacts runs
// of spaces when the separator is exactly one space character.  It only
// ever needs the last piece boundary and whether the result ends with the
// separator, so it streams: a source may be fed in any number of calls.
//
// Nothing here allocates, throws or needs the C++ run-time library: the
// Windows module is built from the same code.
#ifndef TAVRINEL_ENGINE_HPP
#define TAVRINEL_ENGINE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/unicode.hpp"

#if defined(__GNUC__)
#define TAV_ALWAYS_INLINE inline __attribute__((always_inline))
#define TAV_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#else
#define TAV_ALWAYS_INLINE inline
#define TAV_ALWAYS_INLINE_LAMBDA
#endif

namespace tavrinel::detail {

using std::size_t;
using byte = unsigned char;

// Where the result goes.  Bytes beyond the capacity are counted, not
// written, unless a flush function empties the buffer to make room.
struct Sink {
    using FlushFn = int (*)(void *context, const byte *bytes, size_t n); // 0 = ok

    byte *buf = nullptr;
    size_t cap = 0;     // capacity of buf in bytes
    size_t used = 0;    // bytes held in buf
    size_t total = 0;   // bytes produced since the sink was set up
    size_t mark = 0;    // a position in buf that a drain resets to 0
    bool overflow = false; // something did not fit and could not be flushed
    FlushFn flush = nullptr;
    void *flush_context = nullptr;
    bool flush_failed = false;

    Sink() = default;
    Sink(void *buffer, size_t capacity)
        : buf(static_cast<byte *>(buffer)), cap(buffer ? capacity : 0) {}

    // Hands everything held to the flush function.
    bool drain()
    {
        if (used && flush && !flush_failed && flush(flush_context, buf, used) != 0)
            flush_failed = true;
        used = 0;
        mark = 0;
        return !flush_failed;
    }

    // Under CompactSpaceRuns the sink writes in place, never ahead of what
    // is read, so a forward copy is safe; a loop beats a call for the short
    // spans that dominate.
    TAV_ALWAYS_INLINE void put_small(const byte *p, size_t n)
    {
        total += n;
        if (!overflow && n <= cap - used) {
            byte *d = buf + used;
            for (size_t i = 0; i < n; i++)
                d[i] = p[i];
            used += n;
        } else if (!overflow) {
            put_slow(p, n);
        }
    }

    TAV_ALWAYS_INLINE void put(const void *p, size_t n)
    {
        if (n <= 8) {
            put_small(static_cast<const byte *>(p), n);
            return;
        }
        total += n;
        if (!overflow && n <= cap - used) {
            std::memmove(buf + used, p, n);
            used += n;
        } else if (!overflow) {
            put_slow(static_cast<const byte *>(p), n);
        }
    }

private:
    void put_slow(const byte *p, size_t n)
    {
        if (!buf)
            return; // a sink without a buffer only counts
        if (!flush) {
            overflow = true;
            return;
        }
        drain();
        if (n <= cap) {
            std::memcpy(buf, p, n);
            used = n;
        } else if (!flush_failed && flush(flush_context, p, n) != 0) {
            flush_failed = true;
        }
    }
};

class Engine {
public:
    Engine() = default;
    // sep_is_one_unit: the separator is one UTF-16 unit; sep_is_space: it is
    // exactly one space character, so runs are compacted.
    Engine(Sink *out, const void *sep, size_t sep_size, bool sep_is_one_unit, bool sep_is_space)
        : out_(out), sep_(static_cast<const byte *>(sep)), sep_size_(sep_size),
          sep_is_one_unit_(sep_is_one_unit), compacting_(sep_is_space) {}

    Sink &out() const { return *out_; }
    bool compacting() const { return compacting_; }

    // Forgets the source so far: the next piece is a first piece.
    void restart()
    {
        started_ = in_run_ = run_has_text_ = result_nonempty_ = ends_with_sep_ = false;
        pending_size_ = 0;
    }

    TAV_ALWAYS_INLINE void reading(const void *bytes, size_t n)
    {
        if (in_run_)
            end_run();
        begin_piece();
        emit(bytes, n);
    }

    // The same piece as reading(), of at most most bytes that write(at)
    // puts at at and returns the length of: written in place when the
    // buffer has the room, else into aside (room for most) and copied.
    template <class Write>
    TAV_ALWAYS_INLINE void reading_written(byte *aside, size_t most, Write &&write)
    {
        if (in_run_)
            end_run();
        begin_piece();
        Sink &s = *out_;
        if (!s.overflow && most <= s.cap - s.used) {
            byte *at = s.buf + s.used;
            const size_t n = write(at);
            if (n == 0)
                return;
            s.used += n;
            s.total += n;
            emitted(at, n);
            return;
        }
        emit(aside, write(aside));
    }

    TAV_ALWAYS_INLINE void text(const void *p, size_t n)
    {
        if (!in_run_)
            begin_run();
        if (pending_size_) {
            out_->put_small(pending_, pending_size_);
            emitted(pending_, pending_size_);
            pending_size_ = 0;
        }
        emit(p, n);
        run_has_text_ = true;
    }

    // One space character.  Under compaction a run's leading spaces vanish
    // and an inner run of spaces keeps only its first unit, held until a
    // non-space shows that the run is inner.
    TAV_ALWAYS_INLINE void space(const void *p, size_t n)
    {
        if (!in_run_)
            begin_run();
        if (!compacting_) {
            emit(p, n);
        } else if (run_has_text_ && !pending_size_) {
            std::memcpy(pending_, p, n);
            pending_size_ = static_cast<unsigned char>(n);
        }
    }

    TAV_ALWAYS_INLINE void finish()
    {
        if (in_run_)
            end_run();
    }

    // The separator is U+0020 alone.  A bulk path then carries the whole
    // state in four values, since no reading and no emitted span but the
    // separator ends with a space (spaces are held, not emitted, at a run's
    // end).
    bool separator_is_ascii_space() const { return sep_size_ == 1 && sep_[0] == ' '; }

    struct Carried {
        bool separator_due;      // the next piece begins with the separator
        bool in_run;
        bool run_has_text;
        unsigned char pending_size; // a held space: 1 (U+0020) or 3 (U+3000)
    };

    Carried carried() const
    {
        return {started_ && result_nonempty_ && !ends_with_sep_, in_run_, run_has_text_, pending_size_};
    }

    void carry(const Carried &c)
    {
        // An empty result and one that ends with the separator both hold
        // the separator back: one state stands for both.
        started_ = result_nonempty_ = true;
        ends_with_sep_ = !c.separator_due;
        in_run_ = c.in_run;
        run_has_text_ = c.run_has_text;
        pending_size_ = c.pending_size;
        if (c.pending_size == 3)
            std::memcpy(pending_, ideographic_space_utf8, 3);
        else
            pending_[0] = ' ';
    }

private:
    // Notes that a span of whole characters went into the result.
    TAV_ALWAYS_INLINE void emitted(const void *p, size_t n)
    {
        result_nonempty_ = true;
        if (sep_is_one_unit_) {
            // Spans hold whole characters, so a span shorter than the
            // separator's one character cannot end with it.  One unit is at
            // most three bytes: compared here, not by a call.
            const byte *end = static_cast<const byte *>(p) + n;
            ends_with_sep_ = n >= sep_size_ && end[-1] == sep_[sep_size_ - 1] &&
                             (sep_size_ < 2 || end[-2] == sep_[sep_size_ - 2]) &&
                             (sep_size_ < 3 || end[-3] == sep_[sep_size_ - 3]);
        }
    }

    TAV_ALWAYS_INLINE void emit(const void *p, size_t n)
    {
        if (n == 0)
            return;
        out_->put(p, n);
        emitted(p, n);
    }

    // The separator rule, applied as a piece begins: nothing before the
    // first piece or while the result is empty; a one-unit separator is not
    // repeated after itself; any other separator always goes in.
    TAV_ALWAYS_INLINE void begin_piece()
    {
        if (started_ && result_nonempty_ && !(sep_is_one_unit_ && ends_with_sep_))
            emit(sep_, sep_size_);
        started_ = true;
    }

    // A run's trailing spaces are dropped under compaction: a held space is
    // simply forgotten when the run ends.
    TAV_ALWAYS_INLINE void end_run()
    {
        in_run_ = false;
        pending_size_ = 0;
    }

    TAV_ALWAYS_INLINE void begin_run()
    {
        begin_piece();
        in_run_ = true;
        run_has_text_ = false;
        pending_size_ = 0;
    }

    Sink *out_ = nullptr;
    const byte *sep_ = nullptr;
    size_t sep_size_ = 0;           // bytes
    bool sep_is_one_unit_ = false;
    bool compacting_ = false;
    bool started_ = false;          // a piece has begun, so the next is not first
    bool in_run_ = false;           // the current piece is a run of non-Hanja
    bool run_has_text_ = false;     // the run has produced a non-space
    bool result_nonempty_ = false;
    bool ends_with_sep_ = false;    // valid while sep_is_one_unit_
    unsigned char pending_size_ = 0; // a held space: an inner run's first unit
    byte pending_[max_char_bytes] = {};
};

} // namespace tavrinel::detail

#endif
