// The CPython extension: the reader of tavrinel.hpp for Python, with the
// GIL released while large inputs convert.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tavrinel.hpp"

namespace py = pybind11;

namespace {

// Inputs from this size on convert with the GIL released: other threads
// run meanwhile; below it the release costs more than it gives.
constexpr size_t release_from = 4096;

PyObject *invalid_text_error = nullptr;
PyObject *dictionary_error = nullptr;
PyObject *document_error = nullptr;

[[noreturn]] void raise_invalid(const std::string &what, size_t offset)
{
    py::object e = py::reinterpret_borrow<py::object>(invalid_text_error)(what, offset);
    PyErr_SetObject(invalid_text_error, e.ptr());
    throw py::error_already_set();
}

struct File {
    std::FILE *f = nullptr;
    ~File()
    {
        if (f)
            std::fclose(f);
    }
};

class Reader {
public:
    Reader(const std::string &reading, const std::string &render, const std::string &separator,
           const std::vector<std::pair<std::string, std::string>> &dictionaries, const std::string &glosses,
           bool every_language)
    {
        if (glosses != "merge" && glosses != "keep")
            throw py::value_error("tavrinel: unknown glosses (merge or keep): '" + glosses + "'");
        tavrinel::options o;
        tav_reading mode;
        tav_render style;
        if (!tav_reading_from_name(reading.c_str(), &mode))
            throw py::value_error(std::string("tavrinel: unknown reading (") + tav_reading_names() + "): '" + reading + "'");
        if (!tav_render_from_name(render.c_str(), &style))
            throw py::value_error(std::string("tavrinel: unknown style (") + tav_render_names() + "): '" + render + "'");
        o.mode = static_cast<tavrinel::mode>(mode);
        o.style = static_cast<tavrinel::style>(style);
        o.separator = separator;
        o.glosses = glosses == "keep" ? tavrinel::glosses::keep : tavrinel::glosses::merge;
        o.every_language = every_language;
        for (const auto &[name, text] : dictionaries)
            o.dictionaries.push_back({name, text});
        try {
            reader_ = std::make_unique<tavrinel::reader>(o);
        } catch (const tavrinel::error &e) {
            if (e.code() == tavrinel::status::invalid_dictionary) {
                py::object err = py::reinterpret_borrow<py::object>(dictionary_error)(e.what(), e.line());
                PyErr_SetObject(dictionary_error, err.ptr());
                throw py::error_already_set();
            }
            throw py::value_error(e.what());
        }
        has_separator_ = !separator.empty();
        keeps_hanja_ = style != TAV_RENDER_HANGUL;
    }

    // bytes in, bytes out: UTF-8 without decoding.
    py::bytes convert_bytes(const py::bytes &text, bool html) const
    {
        char *data;
        Py_ssize_t size;
        PyBytes_AsStringAndSize(text.ptr(), &data, &size);
        return py::bytes(run(std::string_view(data, static_cast<size_t>(size)), html));
    }

    py::str convert_str(const py::str &text, bool html) const
    {
        // A str of two-byte units without surrogates is UTF-16 as it stands:
        // converted so, it needs neither encoding to UTF-8 nor decoding the
        // result (a third of the time on a text of 35 MB).
        if (!html && PyUnicode_KIND(text.ptr()) == PyUnicode_2BYTE_KIND) {
            const auto *units = static_cast<const char16_t *>(PyUnicode_DATA(text.ptr()));
            const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(text.ptr()));
            if (!has_surrogate(units, n))
                return convert_units(std::u16string_view(units, n));
        }
        // A str of four-byte units (a character beyond the BMP in it, as
        // the supplementary Hanja are) the same way once made UTF-16: a
        // loop, cheaper than encoding UTF-8 and decoding the result.
        if (!html && PyUnicode_KIND(text.ptr()) == PyUnicode_4BYTE_KIND) {
            const Py_UCS4 *chars = PyUnicode_4BYTE_DATA(text.ptr());
            const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(text.ptr()));
            const std::unique_ptr<char16_t[]> units(new char16_t[2 * n + 1]);
            size_t k = 0;
            unsigned surrogate = 0;
            for (size_t i = 0; i < n; i++) {
                const Py_UCS4 c = chars[i];
                if (c < 0x10000) {
                    surrogate |= (c & 0xF800u) == 0xD800u;
                    units[k++] = static_cast<char16_t>(c);
                } else {
                    units[k++] = static_cast<char16_t>(0xD7C0 + (c >> 10));
                    units[k++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
                }
            }
            // A style that keeps the Hanja keeps the characters beyond the
            // BMP (the supplementary Hanja, and any text): the result is
            // then of four-byte units too.
            if (!surrogate)
                return convert_units(std::u16string_view(units.get(), k), keeps_hanja_);
        }
        Py_ssize_t size;
        const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (!data) {
            // A lone surrogate has no UTF-8 form: name where it is.
            PyErr_Clear();
            const Py_ssize_t n = PyUnicode_GetLength(text.ptr());
            size_t at = 0;
            for (Py_ssize_t i = 0; i < n; i++) {
                const Py_UCS4 c = PyUnicode_ReadChar(text.ptr(), i);
                if (c >= 0xD800 && c < 0xE000) {
                    at = static_cast<size_t>(i);
                    break;
                }
            }
            raise_invalid("a lone surrogate at index " + std::to_string(at) + " has no UTF-8 form", at);
        }
        std::string out;
        try {
            out = run(std::string_view(data, static_cast<size_t>(size)), html);
        } catch (py::error_already_set &e) {
            // In a str the offset is an index of the str, as for a surrogate:
            // the characters before the byte offset.
            if (!e.matches(invalid_text_error))
                throw;
            const size_t at = py::cast<size_t>(e.value().attr("offset"));
            size_t index = 0;
            for (size_t i = 0; i < at && i < static_cast<size_t>(size); i++)
                index += (static_cast<unsigned char>(data[i]) & 0xC0) != 0x80;
            raise_invalid(py::str(e.value()), index);
        }
        return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "strict"));
    }

    static bool has_surrogate(const char16_t *units, size_t n)
    {
        unsigned found = 0; // without a branch, for the compiler to widen
        for (size_t i = 0; i < n; i++)
            found |= (units[i] & 0xF800u) == 0xD800u;
        return found;
    }

    // wide: the result will likely hold a character beyond the BMP, and so
    // be a str of four-byte units.
    py::str convert_units(std::u16string_view text, bool wide = false) const
    {
        // Room for the most the source can make, left unwritten: the
        // result goes straight into it in one pass, and only the pages
        // written are touched (the hangul style needs the source's length,
        // the parentheses four times it).  A reader whose most is far
        // beyond that (ruby, a long user reading) hands its result over a
        // bufferful at a time instead.
        const tav_reader *r = reader_->get();
        const size_t room = tav_reader_bound(r, text.size());
        PyObject *str = nullptr;
        if (room <= 4 * text.size() + 16 && room > 0) {
            str = PyUnicode_New(static_cast<Py_ssize_t>(room), wide ? 0x10FFFF : 0xFFFF);
            // Room the system will not give (the bound is four times a
            // large text): the result is then made as it grows, below.
            if (!str)
                PyErr_Clear();
        }
        if (str) {
            // Written into the memory of the str that is likely to be the
            // result, cut to its length after: of two-byte units, which a
            // result with no surrogate and a character beyond Latin-1 (one
            // that holds a Hangul syllable) is as it stands; or of four,
            // whose first half takes the UTF-16 and is then widened in
            // place.  Either way no buffer between and no copy.
            auto result = py::reinterpret_steal<py::object>(str);
            auto *out = static_cast<char16_t *>(PyUnicode_DATA(str));
            tav_result done;
            {
                std::unique_ptr<py::gil_scoped_release> unlocked;
                if (text.size() >= release_from / 2)
                    unlocked = std::make_unique<py::gil_scoped_release>();
                done = tav_reader_convert_utf16(r, text.data(), text.size(), out, room);
            }
            if (done.status == TAV_ERROR_OUT_OF_MEMORY)
                throw std::bad_alloc();
            if (done.status != TAV_OK)
                throw py::value_error(std::string("tavrinel: ") + tav_status_message(done.status));
            const Units u = units_in(out, done.count);
            size_t chars = done.count;
            if (wide && u.pairs && u.pairs == u.high && u.pairs == u.low) {
                // Every surrogate in a pair: widened from the end, where a
                // character's four bytes only cover units already read.
                Py_UCS4 *to = PyUnicode_4BYTE_DATA(str);
                chars -= u.pairs;
                for (size_t i = done.count, j = chars; i--;) {
                    const Py_UCS4 c = out[i];
                    if ((c & 0xFC00u) == 0xDC00u && i && (out[i - 1] & 0xFC00u) == 0xD800u)
                        to[--j] = 0x10000 + ((out[--i] - 0xD800u) << 10) + (c - 0xDC00u);
                    else
                        to[--j] = c;
                }
            } else if (wide || u.high || u.low || u.widest < 0x100) {
                return str_of(out, done.count, u);
            }
            PyObject *cut = result.release().ptr();
            if (PyUnicode_Resize(&cut, static_cast<Py_ssize_t>(chars)) < 0)
                throw py::error_already_set();
            return py::reinterpret_steal<py::str>(cut);
        }
        std::u16string out;
        std::string failure;
        {
            std::unique_ptr<py::gil_scoped_release> unlocked;
            if (text.size() >= release_from / 2)
                unlocked = std::make_unique<py::gil_scoped_release>();
            try {
                out = reader_->convert(text);
            } catch (const tavrinel::error &e) {
                failure = e.what();
            }
        }
        if (!failure.empty())
            throw py::value_error(failure);
        return str_of(out.data(), out.size());
    }

    // What a str of UTF-16 units needs: its surrogates, high, low and in
    // pairs, and its widest unit; counted in one pass without a branch.
    struct Units {
        size_t high = 0, low = 0, pairs = 0;
        unsigned widest = 0;
    };
    static Units units_in(const char16_t *units, size_t n)
    {
        Units u;
        for (size_t i = 0; i < n; i++) {
            const bool high = (units[i] & 0xFC00u) == 0xD800u;
            u.high += high;
            u.low += (units[i] & 0xFC00u) == 0xDC00u;
            u.pairs += high && i + 1 < n && (units[i + 1] & 0xFC00u) == 0xDC00u;
            u.widest = std::max<unsigned>(u.widest, units[i]);
        }
        return u;
    }

    // A str of UTF-16 units.  A supplementary character (a Hanja kept in
    // the parentheses, a user reading) is a pair of units: the str then
    // holds four bytes a character, made here by a loop, a quarter of the
    // time of the decoder.
    static py::str str_of(const char16_t *units, size_t n) { return str_of(units, n, units_in(units, n)); }
    // The same, with what units_in() told of them.
    static py::str str_of(const char16_t *units, size_t n, const Units &u)
    {
        PyObject *result;
        if (u.high || u.low) {
            if (u.pairs == u.high && u.pairs == u.low) {
                result = PyUnicode_New(static_cast<Py_ssize_t>(n - u.pairs), 0x10FFFF);
                if (!result)
                    throw py::error_already_set();
                Py_UCS4 *chars = PyUnicode_4BYTE_DATA(result);
                for (size_t i = 0; i < n; i++) {
                    const Py_UCS4 c = units[i];
                    if ((c & 0xFC00u) == 0xD800u) {
                        *chars++ = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
                    } else {
                        *chars++ = c;
                    }
                }
                return py::reinterpret_steal<py::str>(result);
            }
            // A lone surrogate: left to the decoder, which refuses it.
            int little = -1;
            result = PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(units), static_cast<Py_ssize_t>(2 * n),
                                           "strict", &little);
        } else {
            // Narrowed to the kind its widest character needs, as a str must be.
            result = PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units, static_cast<Py_ssize_t>(n));
        }
        if (!result)
            throw py::error_already_set();
        return py::reinterpret_steal<py::str>(result);
    }

    // Streams a file into another in constant memory, line by line.  The
    // package writes into a temporary file beside the target; errors name
    // the target as given (shown).
    void convert_file(const std::string &source, const std::string &target, const std::string &shown) const
    {
        File in, out;
        if (!(in.f = std::fopen(source.c_str(), "rb")))
            throw_os_error(source);
        if (!(out.f = std::fopen(target.c_str(), "wb")))
            throw_os_error(shown);
        enum class Failure { none, read, write, invalid } failure = Failure::none;
        int error = 0;
        unsigned long long bad_offset = 0, bad_line = 0;
        {
            py::gil_scoped_release unlocked;
            tavrinel::stream s(*reader_, [&](std::string_view b) {
                if (std::fwrite(b.data(), 1, b.size(), out.f) != b.size()) {
                    error = errno;
                    throw std::runtime_error("write failed");
                }
            }, true);
            try {
                std::vector<char> buf(1 << 16);
                size_t n;
                while ((n = std::fread(buf.data(), 1, buf.size(), in.f)) > 0)
                    s.feed(std::string_view(buf.data(), n));
                if (std::ferror(in.f)) {
                    error = errno;
                    failure = Failure::read;
                } else {
                    s.end();
                    s.flush();
                    if (std::fflush(out.f) != 0) {
                        error = errno;
                        failure = Failure::write;
                    }
                }
            } catch (const tavrinel::error &e) {
                // The offset in the file, as the command names it.
                failure = Failure::invalid;
                bad_line = s.position().first;
                bad_offset = s.position().second + e.offset();
            } catch (const std::runtime_error &) {
                failure = Failure::write;
            }
        }
        if (failure == Failure::read || failure == Failure::write) {
            errno = error ? error : EIO;
            throw_os_error(failure == Failure::read ? source : shown);
        }
        if (failure == Failure::invalid) {
            char message[128];
            tav_error_message(TAV_ERROR_INVALID_UTF8, bad_offset, nullptr, 0, bad_line, message, sizeof message);
            raise_invalid(source + ": " + message, bad_offset);
        }
    }

    // A whole document through the library's one entry for documents in
    // memory: (the result, the kind converted).
    py::tuple convert_document(const py::bytes &document, const std::string &kind, const std::string &encoding,
                               const std::string &output_encoding, bool every_language) const
    {
        tav_document_options options{};
        const int k = tav_document_kind_from_name(kind.c_str());
        if (k < 0)
            throw py::value_error("unknown document kind '" + kind + "' (" + tav_document_kind_names() + ")");
        options.kind = static_cast<tav_document_kind>(k);
        options.encoding = encoding.c_str();
        options.output_encoding = output_encoding.c_str();
        options.every_language = every_language;
        char *data;
        Py_ssize_t size;
        PyBytes_AsStringAndSize(document.ptr(), &data, &size);
        std::string out;
        tav_document_error error;
        tav_status status;
        {
            py::gil_scoped_release unlocked;
            status = tav_reader_convert_document(
                reader_->get(), &options, data, static_cast<size_t>(size),
                [](void *context, const char *bytes, size_t length) {
                    static_cast<std::string *>(context)->append(bytes, length);
                    return 0;
                },
                &out, &error);
        }
        if (status == TAV_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (status == TAV_ERROR_INVALID_OPTION)
            throw py::value_error(error.message);
        if (status != TAV_OK) {
            py::object e = py::reinterpret_borrow<py::object>(document_error)(error.message, error.offset, error.part,
                                                                              error.line);
            PyErr_SetObject(document_error, e.ptr());
            throw py::error_already_set();
        }
        return py::make_tuple(py::bytes(out), tav_document_kind_name(error.kind));
    }

private:
    [[noreturn]] static void throw_os_error(const std::string &path)
    {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }

    std::string run(std::string_view text, bool html) const
    {
        // The core refuses a separator in a document, where a reader's
        // spaces are the markup's; say so in words.
        if (html && has_separator_)
            throw py::value_error("tavrinel: a separator does not go with HTML conversion");
        std::string out;
        std::string failure;
        size_t offset = 0;
        {
            std::unique_ptr<py::gil_scoped_release> unlocked;
            if (text.size() >= release_from)
                unlocked = std::make_unique<py::gil_scoped_release>();
            try {
                out = html ? reader_->convert_html(text) : reader_->convert(text);
            } catch (const tavrinel::error &e) {
                failure = e.what();
                offset = e.offset();
                if (e.code() != tavrinel::status::invalid_utf8 && e.code() != tavrinel::status::other_charset)
                    offset = static_cast<size_t>(-1);
            }
        }
        if (!failure.empty()) {
            if (offset == static_cast<size_t>(-1))
                throw py::value_error(failure);
            raise_invalid(failure, offset);
        }
        return out;
    }

    std::unique_ptr<tavrinel::reader> reader_;
    bool has_separator_ = false;
    bool keeps_hanja_ = false; // the result holds the Hanja as written
};

} // namespace

PYBIND11_MODULE(_tavrinel, m)
{
    m.doc() = "The C++ core of tavrinel; use the tavrinel package.";
    py::module_ errors = py::module_::import("tavrinel._errors");
    invalid_text_error = errors.attr("InvalidTextError").ptr();
    dictionary_error = errors.attr("DictionaryError").ptr();
    document_error = errors.attr("DocumentError").ptr();
    py::class_<Reader>(m, "Reader")
        .def(py::init<const std::string &, const std::string &, const std::string &,
                      const std::vector<std::pair<std::string, std::string>> &, const std::string &, bool>())
        .def("convert_bytes", &Reader::convert_bytes)
        .def("convert_str", &Reader::convert_str)
        .def("convert_file", &Reader::convert_file)
        .def("convert_document", &Reader::convert_document);
    m.attr("version") = std::string(tavrinel::version());
    // The kind a document's first bytes tell, as the library tells it
    // ("auto" when they do not suffice: a zip's needs the whole).
    m.def("document_kind_of", [](const py::bytes &head) {
        const std::string_view h = head;
        return std::string(tav_document_kind_name(tav_document_kind_of(h.data(), h.size(), nullptr)));
    });
}
